#include "sync_slicer.h"

#include "sync_decimation.h"
#include "video_timing.h"

#include <algorithm>
#include <cmath>

namespace chromaloom {

namespace {

// Detection runs on groups at about 7 MHz, enough to see a 2 us pulse clearly.
constexpr double GroupRate = 7e6;
// Longer than a broad pulse: what stays low beyond this is a dropout.
constexpr double MaxPulseSeconds = 40e-6;

int Taps(double rate, double hz) { return std::max(1, static_cast<int>(std::lround(rate / hz))); }

// Two boxcars of a and b taps, convolved: unit gain, symmetric.
std::vector<float> Boxcars(int a, int b) {
    std::vector<float> kernel(static_cast<std::size_t>(a + b - 1), 0.0f);
    for (int i = 0; i < a; ++i)
        for (int j = 0; j < b; ++j)
            kernel[static_cast<std::size_t>(i + j)] += 1.0f / static_cast<float>(a * b);
    return kernel;
}

// Where the cubic through y0..y3 (at -1, 0, 1, 2) crosses `level` between 0
// and 1; y1 and y2 lie on either side of it.
double CubicCrossing(double y0, double y1, double y2, double y3, double level) {
    const double a = (-y0 + 3 * y1 - 3 * y2 + y3) / 6;
    const double b = (y0 - 2 * y1 + y2) / 2;
    const double c = (-2 * y0 - 3 * y1 + 6 * y2 - y3) / 6;
    const double d = y1 - level;
    double t = d / (y1 - y2);
    for (int i = 0; i < 4; ++i) {
        const double value = ((a * t + b) * t + c) * t + d;
        const double slope = (3 * a * t + 2 * b) * t + c;
        if (slope == 0)
            break;
        t = std::clamp(t - value / slope, 0.0, 1.0);
    }
    return t;
}

} // namespace

SyncSlicer::SyncSlicer(double inputRate, std::int64_t firstSample)
    : group_(std::clamp(static_cast<int>(inputRate / GroupRate), 1, MaxGroup)),
      coarseKernel_(Boxcars(Taps(inputRate / group_, NtscTiming.SubcarrierHz), Taps(inputRate / group_, PalTiming.SubcarrierHz))),
      coarseDelay_((group_ - 1) / 2.0 - static_cast<double>(coarseKernel_.size() - 1) / 2 * group_),
      kernel_(Boxcars(Taps(inputRate, NtscTiming.SubcarrierHz), Taps(inputRate, PalTiming.SubcarrierHz))),
      kernelHalf_(static_cast<int>(kernel_.size() - 1) / 2),
      kernelOffset_((static_cast<double>(kernel_.size()) - 1) / 2 - kernelHalf_),
      maxPulse_(MaxPulseSeconds * inputRate), next_(firstSample), sums_(coarseKernel_.size() - 1, 0.0f),
      coarse_(Back, 0.0f) {
    // The coarse filter works on sums of whole groups: scaled to a mean.
    for (float& tap : coarseKernel_)
        tap /= static_cast<float>(group_);
}

void SyncSlicer::SetLevels(const SignalLevels& levels) {
    slice_ = (levels.SyncTip + levels.Blanking) / 2;
    hysteresis_ = 0.15 * std::abs(levels.Blanking - levels.SyncTip);
}

// The crossing nearest `near` on the full-rate filtered signal, or `near`
// itself when noise hides it.
SyncSlicer::Edge SyncSlicer::FindEdge(std::span<const float> window, std::int64_t windowStart, double near,
                                      bool falling) const {
    // The filtered signal from `first` - 1 to `last` + 2, each value once.
    const int reach = group_ + 3;
    const auto centre = static_cast<std::int64_t>(std::floor(near - kernelOffset_));
    const std::int64_t first = std::max(centre - reach, windowStart + kernelHalf_ + 1);
    const std::int64_t last =
        std::min(centre + reach, windowStart + static_cast<std::int64_t>(window.size()) - static_cast<std::int64_t>(kernel_.size()) - 2);
    if (last <= first)
        return {near, 0};
    // The full-rate filter centred on each, taps in order, summed for all
    // of them a tap at a time so that the values lie side by side in vectors.
    float values[2 * MaxGroup + 10];
    const std::int64_t count = last - first + 3;
    std::fill_n(values, count, 0.0f);
    const float* samples = window.data() + (first - 1 - kernelHalf_ - windowStart);
    for (std::size_t k = 0; k < kernel_.size(); ++k)
        for (std::int64_t i = 0; i < count; ++i)
            values[i] += kernel_[k] * samples[i + static_cast<std::int64_t>(k)];
    Edge best{near, 0};
    double bestDistance = reach + 1;
    for (std::int64_t i = first; i < last; ++i) {
        const float* y = values + (i - first + 1);
        const bool crosses = falling ? (y[0] >= slice_ && y[1] < slice_) : (y[0] < slice_ && y[1] >= slice_);
        if (!crosses)
            continue;
        const double position = static_cast<double>(i) + CubicCrossing(y[-1], y[0], y[1], y[2], slice_) + kernelOffset_;
        if (std::abs(position - near) < bestDistance) {
            best = {position, static_cast<double>(y[1]) - y[0]};
            bestDistance = std::abs(position - near);
        }
    }
    return best;
}

void SyncSlicer::Process(std::span<const float> window, std::int64_t windowStart, std::vector<SyncPulse>& pulses) {
    const std::int64_t end = windowStart + static_cast<std::int64_t>(window.size());
    // Room after the last group for the full-rate filter around an edge found in it.
    const std::int64_t margin = static_cast<std::int64_t>(kernel_.size()) + group_ + 8;
    if (next_ + group_ + margin > end)
        return;
    const auto count = static_cast<std::size_t>((end - margin - next_) / group_);
    const std::size_t taps = coarseKernel_.size();

    // The decimated low-pass: group sums, then the boxcars as one short
    // filter over them. Both passes run over the whole block, with the last
    // values of the block before carried in front.
    sums_.resize(taps - 1 + count);
    SumGroups(window.data() + (next_ - windowStart), count, group_, sums_.data() + (taps - 1));
    coarse_.resize(Back + count);
    FilterGroups(sums_.data(), coarseKernel_, count, coarse_.data() + Back);

    // Until the filter has seen enough groups, only the state is followed.
    const auto warmUp = static_cast<std::int64_t>(taps + Back);
    std::size_t m = 0;
    const bool warming = groups_ < warmUp;
    for (; m < count && groups_ < warmUp; ++m, ++groups_)
        low_ = coarse_[Back + m] < slice_;
    // A capture that starts inside a pulse, or just before one, so that its
    // falling edge is hidden in the filter's warm-up, still reports it, marked
    // as cut, from the end of the warm-up: the latest its edge can lie.
    if (warming && groups_ == warmUp && low_) {
        pending_ = pendingCut_ = true;
        pendingStart_ = static_cast<double>(next_ + static_cast<std::int64_t>(m) * group_);
        pendingSlope_ = 0;
    }
    const auto fallBelow = static_cast<float>(slice_ - hysteresis_);
    const auto riseAbove = static_cast<float>(slice_ + hysteresis_);
    auto positionOf = [&](std::size_t group) {
        return static_cast<double>(next_ + static_cast<std::int64_t>(group) * group_) + coarseDelay_;
    };
    for (; m < count; ++m) {
        // With no pulse begun, nothing happens until the level crosses the
        // hysteresis band: straight there.
        if (!pending_) {
            m = low_ ? NextAbove(coarse_.data() + Back, m, count, riseAbove)
                     : NextBelow(coarse_.data() + Back, m, count, fallBelow);
            if (m == count)
                break;
        }
        const std::size_t at = Back + m;
        const float value = coarse_[at];
        if (pending_ && positionOf(m) - pendingStart_ > maxPulse_) {
            pulses.push_back({pendingStart_, positionOf(m), pendingCut_, pendingSlice_, pendingSlope_});
            pending_ = pendingCut_ = false;
        }
        if (low_ ? !(value > riseAbove) : !(value < fallBelow))
            continue;
        const bool falls = !low_;
        low_ = falls;
        const double position = positionOf(m);
        // Back through the recent values to where they crossed the slice level itself.
        double near = position;
        for (std::size_t k = 0; k + 1 < Back; ++k) {
            const double later = coarse_[at - k], earlier = coarse_[at - k - 1];
            if ((earlier >= slice_) == falls && (later >= slice_) != falls) {
                near = position - static_cast<double>(group_) * (static_cast<double>(k) + (slice_ - later) / (earlier - later));
                break;
            }
        }
        const Edge edge = FindEdge(window, windowStart, near, falls);
        if (falls) {
            pending_ = true;
            pendingStart_ = edge.Position;
            pendingSlice_ = slice_;
            pendingSlope_ = edge.Slope;
        } else if (pending_) {
            pulses.push_back({pendingStart_, edge.Position, pendingCut_, pendingSlice_, pendingSlope_});
            pending_ = pendingCut_ = false;
        }
    }
    next_ += static_cast<std::int64_t>(count) * group_;
    std::copy(sums_.end() - static_cast<std::ptrdiff_t>(taps - 1), sums_.end(), sums_.begin());
    sums_.resize(taps - 1);
    std::copy(coarse_.end() - static_cast<std::ptrdiff_t>(Back), coarse_.end(), coarse_.begin());
    coarse_.resize(Back);
}

double SyncSlicer::Settled() const {
    // A crossing shows in the decimated values only after the filter's delay
    // and the hysteresis; anything older has been seen.
    const double seen = static_cast<double>(next_) + coarseDelay_ - 4.0 * group_;
    return pending_ ? std::min(pendingStart_, seen) : seen;
}

std::int64_t SyncSlicer::OldestNeeded() const {
    return next_ + static_cast<std::int64_t>(coarseDelay_) - static_cast<std::int64_t>(Back + 4) * group_ -
           static_cast<std::int64_t>(kernel_.size()) - 8;
}

} // namespace chromaloom
