#include "channel_metrics.h"

#include <cmath>
#include <limits>

namespace chromaloom::bench {

namespace {

double Squares(const std::vector<std::uint8_t>& decoded, const std::vector<float>& reference, std::int32_t width,
               const Region& region) {
    double sum = 0;
    for (std::int32_t row = region.Top; row < region.Bottom; ++row)
        for (std::int32_t x = region.Left; x < region.Right; ++x) {
            const auto i = static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            const double d = decoded[i] - static_cast<double>(reference[i]);
            sum += d * d;
        }
    return sum;
}

} // namespace

void SquaredError::Add(const Frame8& decoded, const Planes& reference, const Region& region) {
    Y += Squares(decoded.Y, reference.Y, decoded.Width, region);
    Cb += Squares(decoded.Cb, reference.Cb, decoded.Width, region);
    Cr += Squares(decoded.Cr, reference.Cr, decoded.Width, region);
    Samples += std::int64_t{region.Right - region.Left} * (region.Bottom - region.Top);
}

double Psnr(double sum, std::int64_t samples) {
    if (sum == 0)
        return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / sum);
}

void FalseColour::Add(const Frame8& decoded, const Region& region) {
    for (std::int32_t row = region.Top; row < region.Bottom; ++row)
        for (std::int32_t x = region.Left; x < region.Right; ++x) {
            const auto i =
                static_cast<std::size_t>(row) * static_cast<std::size_t>(decoded.Width) + static_cast<std::size_t>(x);
            const double cb = decoded.Cb[i] - 128.0, cr = decoded.Cr[i] - 128.0;
            Sum += cb * cb + cr * cr;
            Samples += 2;
        }
}

double FalseColour::Rms() const { return Samples ? std::sqrt(Sum / static_cast<double>(Samples)) : 0; }

} // namespace chromaloom::bench
