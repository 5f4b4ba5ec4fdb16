/*
 * Gathers running sums over regions of decoded and reference planes and derives the error figures
 * from those sums alone. Regions and frames can therefore be added one after another without
 * keeping their pixels. Moments needs at least one sample before a figure is read.
 */
#include "channel_metrics.h"

#include <cmath>
#include <limits>

namespace chromaloom::bench {

namespace {

// Planes are stored row by row without padding: row 2, column 5 at width 720 is index 1445.
std::size_t At(std::int32_t row, std::int32_t x, std::int32_t width) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

} // namespace

void Moments::Add(const std::vector<std::uint8_t>& decoded, const std::vector<float>& reference, std::int32_t width,
                  const Region& region) {
    for (std::int32_t row = region.Top; row < region.Bottom; ++row)
        for (std::int32_t x = region.Left; x < region.Right; ++x) {
            const double d = decoded[At(row, x, width)], r = reference[At(row, x, width)];
            N += 1;
            D += d;
            R += r;
            DD += d * d;
            RR += r * r;
            RD += r * d;
        }
}

// Expands (d - r)^2: decoded 10, 12 against 9, 11 gives (244 - 444 + 202) / 2 = 1.
double Moments::MeanSquare() const { return (DD - 2 * RD + RR) / N; }

// The decoded variance that the best straight line on the reference leaves unexplained, so d = 2r
// + 3 gives 0. A flat reference explains nothing and leaves the whole variance.
double Moments::FittedMeanSquare() const {
    const double varD = DD / N - (D / N) * (D / N), varR = RR / N - (R / N) * (R / N);
    const double cov = RD / N - (R / N) * (D / N);
    return varR > 0 ? varD - cov * cov / varR : varD;
}

double Moments::MeanError() const { return (D - R) / N; }

// Covariance over variance, with the common factor N cancelled; the reference has to vary.
double Moments::Gain() const { return (RD - R * D / N) / (RR - R * R / N); }

void Comparison::Add(const Frame8& decoded, const Planes& reference, const Region& region) {
    // One width indexes both planes, so the reference has to be as wide as the decoded frame.
    Y.Add(decoded.Y, reference.Y, decoded.Width, region);
    Cb.Add(decoded.Cb, reference.Cb, decoded.Width, region);
    Cr.Add(decoded.Cr, reference.Cr, decoded.Width, region);
}

double Psnr(double meanSquare) {
    // Also catches a tiny negative result left by rounding in the sums.
    if (meanSquare <= 0)
        return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 / meanSquare);
}

void FalseColour::Add(const Frame8& decoded, const Region& region) {
    for (std::int32_t row = region.Top; row < region.Bottom; ++row)
        for (std::int32_t x = region.Left; x < region.Right; ++x) {
            const double cb = decoded.Cb[At(row, x, decoded.Width)] - 128.0;
            const double cr = decoded.Cr[At(row, x, decoded.Width)] - 128.0;
            Sum += cb * cb + cr * cr;
            // Two per pixel: Cb 131 and Cr 124 add 9 + 16 = 25, an RMS of sqrt(25 / 2), about
            // 3.54.
            Samples += 2;
        }
}

double FalseColour::Rms() const { return Samples ? std::sqrt(Sum / static_cast<double>(Samples)) : 0; }

} // namespace chromaloom::bench
