#include "line_resampler.h"

#include "resample_row.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace chromaloom {

namespace {

constexpr double FlatTo = 5.5e6;
constexpr double StopbandDb = 60;

// The zeroth-order modified Bessel function, by its series.
double BesselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
    return sum;
}

double Sinc(double x) { return x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }

} // namespace

LineResampler::LineResampler(double inputRate, double outputRate) {
    cutoff_ = std::min(inputRate, outputRate) / 2;
    // Transition band: from the flat band's edge to as far above the cut-off,
    // which at the output folds back onto that edge. When the rates leave no
    // room above 5.5 MHz, a quarter of the cut-off.
    const double transition = cutoff_ > FlatTo * 1.1 ? 2 * (cutoff_ - FlatTo) : cutoff_ / 4;
    // Kaiser's estimate of the length for the stopband and transition asked for,
    // rounded up to a whole number of 8-wide vectors.
    const double length = (StopbandDb - 7.95) / (14.36 * transition / inputRate);
    taps_ = std::max(8, static_cast<int>(std::ceil(length / 8)) * 8);
    const double beta = 0.1102 * (StopbandDb - 8.7);
    const double half = taps_ / 2.0;
    const double normCutoff = 2 * cutoff_ / inputRate; // of the input's Nyquist
    table_.assign(static_cast<std::size_t>((Phases + 1) * taps_), 0.0f);
    for (int p = 0; p <= Phases; ++p) {
        const double fraction = static_cast<double>(p) / Phases;
        std::vector<double> row(static_cast<std::size_t>(taps_));
        double sum = 0;
        for (int j = 0; j < taps_; ++j) {
            const double d = j - (taps_ / 2 - 1) - fraction; // sample's distance from the position
            const double w = std::abs(d) >= half ? 0 : BesselI0(beta * std::sqrt(1 - (d / half) * (d / half))) / BesselI0(beta);
            row[static_cast<std::size_t>(j)] = normCutoff * Sinc(normCutoff * d) * w;
            sum += row[static_cast<std::size_t>(j)];
        }
        // Unit gain at DC on every phase, so that flat levels stay exact.
        for (int j = 0; j < taps_; ++j)
            table_[static_cast<std::size_t>(p * taps_ + j)] = static_cast<float>(row[static_cast<std::size_t>(j)] / sum);
    }
}

std::span<const float> LineResampler::Kernel(int phase) const {
    return {table_.data() + static_cast<std::size_t>(phase) * static_cast<std::size_t>(taps_),
            static_cast<std::size_t>(taps_)};
}

void LineResampler::Resample(std::span<const float> window, std::int64_t windowStart, double first, double step,
                             std::span<float> out) const {
    Resample(window, windowStart, windowStart, first, step, out);
}

void LineResampler::Resample(std::span<const float> window, std::int64_t windowStart, std::int64_t origin,
                             double first, double step, std::span<float> out) const {
    // Positions from the origin: never negative, since the window (which
    // starts at or after it) reaches back beyond the first.
    ResampleRow(window.data(), windowStart - origin, table_.data(), taps_, Phases, first - static_cast<double>(origin),
                step, out.data(), out.size());
}

} // namespace chromaloom
