/*
 * Builds the benchmark's reference picture by filtering and resampling each row horizontally; rows
 * are only shifted, never filtered vertically. ReferencePlanes designs one LowPass for luma and
 * one for colour, and a TapMaker turns each into a list of weights per output column before any
 * row is read. Each source row is then split into luma and colour differences, Apply takes the
 * weighted sums, and the result is clamped as RGB before it becomes studio-range output.
 */
#include "channel_reference.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace chromaloom::bench {

namespace {

constexpr double StopBandDb = 60;

// A kernel normalised to unit gain at DC, for centres at one fraction of a
// pixel: taps from floor(centre) + First on.
struct Kernel {
    std::int32_t First = 0;
    std::vector<double> Weights;
};

Kernel KernelAt(const LowPass& filter, double fraction) {
    Kernel kernel;
    // Integer offsets k within HalfLength of the fraction: with fraction 0.25 and a half length of
    // 2.5, k runs from -2 to 2, five taps.
    kernel.First = static_cast<std::int32_t>(std::ceil(fraction - filter.HalfLength()));
    const auto last = static_cast<std::int32_t>(std::floor(fraction + filter.HalfLength()));
    double total = 0;
    for (std::int32_t k = kernel.First; k <= last; ++k) {
        kernel.Weights.push_back(filter(fraction - k));
        total += kernel.Weights.back();
    }
    // The sampled, truncated sinc sums to slightly different totals at different fractions;
    // undivided, a flat area would change level from column to column.
    for (double& w : kernel.Weights)
        w /= total;
    return kernel;
}

// One video column's taps over the encoder's pixels (those beyond the picture
// see black).
struct Taps {
    std::int32_t First = 0;
    std::vector<double> Weights;
};

// Columns' centres repeat their fractions (15 columns make 56 pixels in PAL,
// 5 make 18 in NTSC), so kernels are worked out once per fraction.
class TapMaker {
public:
    explicit TapMaker(const LowPass& filter) : Filter(filter) {}
    Taps At(double centre, std::int32_t width) {
        const double base = std::floor(centre);
        // Rounding to a billionth lets fractions that differ only by floating-point error share
        // one kernel.
        const auto key = std::llround((centre - base) * 1e9);
        auto found = Kernels.find(key);
        if (found == Kernels.end())
            found = Kernels.emplace(key, KernelAt(Filter, centre - base)).first;
        const Kernel& kernel = found->second;
        const auto first = static_cast<std::int32_t>(base) + kernel.First;
        Taps taps;
        // Taps off either edge are dropped without rescaling the rest, which equals reading zeros
        // there. If first is -3, the weights start at index 3 against pixel 0; a kernel wholly
        // outside leaves no weights, and Apply gives 0.
        taps.First = std::max(first, 0);
        for (std::int32_t k = taps.First; k < std::min(first + static_cast<std::int32_t>(kernel.Weights.size()), width); ++k)
            taps.Weights.push_back(kernel.Weights[static_cast<std::size_t>(k - first)]);
        return taps;
    }

private:
    // Held by reference, so the filter must outlive the maker.
    const LowPass& Filter;
    std::map<std::int64_t, Kernel> Kernels;
};

double Apply(const Taps& taps, const double* row) {
    double sum = 0;
    for (std::size_t i = 0; i < taps.Weights.size(); ++i)
        sum += taps.Weights[i] * row[static_cast<std::size_t>(taps.First) + i];
    return sum;
}

} // namespace

Bands ChannelBands(bool pal) { return {pal ? 5.0e6 : 4.2e6, 1.3e6}; }

LowPass::LowPass(double cutHz, double transitionHz, double rate)
    : Cut(cutHz / rate), Beta(0.1102 * (StopBandDb - 8.7)) {
    // Kaiser's estimate of the length for the stop band and transition.
    const double taps = (StopBandDb - 7.95) / (2.285 * 2 * std::numbers::pi * transitionHz / rate);
    // For PAL luma, a 1 MHz transition at 56 MHz gives about 203 taps, so Half is about 101.5
    // pixels.
    Half = taps / 2;
    Norm = std::cyl_bessel_i(0.0, Beta);
}

double LowPass::operator()(double t) const {
    // Besides ending the kernel, this keeps 1 - r * r below from going negative under the square
    // root.
    if (std::abs(t) > Half)
        return 0;
    const double x = 2 * Cut * t;
    const double sinc = x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    const double r = t / Half;
    return 2 * Cut * sinc * std::cyl_bessel_i(0.0, Beta * std::sqrt(1 - r * r)) / Norm;
}

Planes ReferencePlanes(const RgbFrame& frame, const Raster& raster, const Bands& bands, const Placement& placement,
                       std::int32_t columns, std::int32_t rows) {
    const auto width = static_cast<std::size_t>(frame.Width);
    std::vector<double> y(width), u(width), v(width);
    // Transition bands: a fifth of luma's band, about half of colour's.
    const LowPass luma(bands.LumaHz, bands.LumaHz / 5, raster.PixelRate);
    const LowPass colour(bands.ColourHz, bands.ColourHz / 2, raster.PixelRate);
    TapMaker lumaMaker(luma), colourMaker(colour);
    std::vector<Taps> lumaTaps, colourTaps;
    for (std::int32_t x = 0; x < columns; ++x) {
        const double centre = placement.FirstPixel + x * placement.PixelsPerColumn;
        lumaTaps.push_back(lumaMaker.At(centre, frame.Width));
        colourTaps.push_back(colourMaker.At(centre, frame.Width));
    }
    Planes out{columns, rows, {}, {}, {}};
    const auto size = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    // Studio-range black, which stays in rows that have no source row.
    out.Y.assign(size, 16);
    out.Cb.assign(size, 128);
    out.Cr.assign(size, 128);
    for (std::int32_t row = 0; row < rows; ++row) {
        const std::int32_t source = row + placement.RowShift;
        if (source < 0 || source >= frame.Height)
            continue;
        for (std::size_t k = 0; k < width; ++k) {
            const std::uint8_t* p = frame.Pixel(static_cast<std::int32_t>(k), source);
            const double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
            y[k] = 0.299 * r + 0.587 * g + 0.114 * b;
            u[k] = b - y[k];
            v[k] = r - y[k];
        }
        for (std::int32_t x = 0; x < columns; ++x) {
            const auto i = static_cast<std::size_t>(x);
            const double ly = Apply(lumaTaps[i], y.data());
            const double cu = Apply(colourTaps[i], u.data()), cv = Apply(colourTaps[i], v.data());
            const double r = std::clamp(ly + cv, 0.0, 1.0), b = std::clamp(ly + cu, 0.0, 1.0);
            // Green is solved from the luma equation with the unclamped red and blue, so clamping
            // those does not shift it. Luma is then recomputed from the clamped three.
            const double g = std::clamp((ly - 0.299 * (ly + cv) - 0.114 * (ly + cu)) / 0.587, 0.0, 1.0);
            const double yc = 0.299 * r + 0.587 * g + 0.114 * b;
            const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + i;
            out.Y[at] = static_cast<float>(16 + 219 * yc);
            // 0.886 and 0.701 are the largest B'-Y' and R'-Y', so chroma spans 16 to 240: pure
            // blue has yc 0.114 and gives Cb 240. Results stay fractional, not rounded to codes.
            out.Cb[at] = static_cast<float>(128 + 112 * (b - yc) / 0.886);
            out.Cr[at] = static_cast<float>(128 + 112 * (r - yc) / 0.701);
        }
    }
    return out;
}

} // namespace chromaloom::bench
