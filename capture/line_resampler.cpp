#include "line_resampler.h"

#include "resample_row.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <numbers>
#include <vector>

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

constexpr std::align_val_t CacheLine{64};

std::shared_ptr<float> AlignedFloats(std::size_t count) {
    return {static_cast<float*>(::operator new(count * sizeof(float), CacheLine)),
            [](float* p) { ::operator delete(p, CacheLine); }};
}

// The resampler of the rates met last: every segment of an import makes one
// of its own, and working out the kernel takes longer than resampling a few
// lines.
struct MadeLast {
    double InputRate = 0, OutputRate = 0;
    int Taps = 0;
    double Cutoff = 0;
    std::shared_ptr<const float> Table;
};
std::mutex madeLastMutex;
MadeLast madeLast;

} // namespace

LineResampler::LineResampler(double inputRate, double outputRate) {
    const std::lock_guard lock(madeLastMutex);
    if (madeLast.Table && madeLast.InputRate == inputRate && madeLast.OutputRate == outputRate) {
        taps_ = madeLast.Taps;
        cutoff_ = madeLast.Cutoff;
        table_ = madeLast.Table;
        return;
    }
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
    const std::shared_ptr<float> table = AlignedFloats(static_cast<std::size_t>((Phases + 1) * taps_));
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
            table.get()[p * taps_ + j] = static_cast<float>(row[static_cast<std::size_t>(j)] / sum);
    }
    table_ = table;
    madeLast = {inputRate, outputRate, taps_, cutoff_, table_};
}

std::span<const float> LineResampler::Kernel(int phase) const {
    return {table_.get() + static_cast<std::size_t>(phase) * static_cast<std::size_t>(taps_),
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
    ResampleRow(window.data(), windowStart - origin, table_.get(), taps_, Phases, first - static_cast<double>(origin),
                step, out.data(), out.size());
}

} // namespace chromaloom
