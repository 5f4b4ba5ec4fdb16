#include "sync_slicer.h"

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
    : group_(std::max(1, static_cast<int>(inputRate / GroupRate))),
      box1_(Taps(inputRate / group_, NtscTiming.SubcarrierHz)),
      box2_(Taps(inputRate / group_, PalTiming.SubcarrierHz)),
      coarseDelay_((group_ - 1) / 2.0 - (box1_ - 1 + box2_ - 1) / 2.0 * group_),
      kernel_(Boxcars(Taps(inputRate, NtscTiming.SubcarrierHz), Taps(inputRate, PalTiming.SubcarrierHz))),
      kernelHalf_(static_cast<int>(kernel_.size() - 1) / 2),
      kernelOffset_((static_cast<double>(kernel_.size()) - 1) / 2 - kernelHalf_),
      maxPulse_(MaxPulseSeconds * inputRate), next_(firstSample),
      sums1_(static_cast<std::size_t>(box1_), 0.0), sums2_(static_cast<std::size_t>(box2_), 0.0) {}

void SyncSlicer::SetLevels(const SignalLevels& levels) {
    slice_ = (levels.SyncTip + levels.Blanking) / 2;
    hysteresis_ = 0.15 * std::abs(levels.Blanking - levels.SyncTip);
}

double SyncSlicer::Filtered(const float* centre) const {
    const float* first = centre - kernelHalf_;
    float sum = 0;
    for (std::size_t k = 0; k < kernel_.size(); ++k)
        sum += kernel_[k] * first[k];
    return sum;
}

// The crossing nearest `near` on the full-rate filtered signal, or `near`
// itself when noise hides it.
double SyncSlicer::FindEdge(std::span<const float> window, std::int64_t windowStart, double near, bool falling) const {
    const int reach = 2 * group_ + 2;
    const auto centre = static_cast<std::int64_t>(std::floor(near - kernelOffset_));
    const std::int64_t first = std::max(centre - reach, windowStart + kernelHalf_ + 1);
    const std::int64_t last =
        std::min(centre + reach, windowStart + static_cast<std::int64_t>(window.size()) - static_cast<std::int64_t>(kernel_.size()) - 2);
    double best = near, bestDistance = reach + 1;
    for (std::int64_t i = first; i < last; ++i) {
        const float* at = window.data() + (i - windowStart);
        const double y1 = Filtered(at), y2 = Filtered(at + 1);
        const bool crosses = falling ? (y1 >= slice_ && y2 < slice_) : (y1 < slice_ && y2 >= slice_);
        if (!crosses)
            continue;
        const double t = CubicCrossing(Filtered(at - 1), y1, y2, Filtered(at + 2), slice_);
        const double position = static_cast<double>(i) + t + kernelOffset_;
        if (std::abs(position - near) < bestDistance) {
            best = position;
            bestDistance = std::abs(position - near);
        }
    }
    return best;
}

void SyncSlicer::Process(std::span<const float> window, std::int64_t windowStart, std::vector<SyncPulse>& pulses) {
    const std::int64_t end = windowStart + static_cast<std::int64_t>(window.size());
    // Room after the group for the full-rate filter around an edge found in it.
    const std::int64_t margin = static_cast<std::int64_t>(kernel_.size()) + 2 * group_ + 4;
    const double norm = 1.0 / (static_cast<double>(group_) * box1_ * box2_);
    const std::int64_t warmUp = box1_ + box2_;
    while (next_ + group_ + margin <= end) {
        const float* samples = window.data() + (next_ - windowStart);
        double sum = 0;
        for (int i = 0; i < group_; ++i)
            sum += samples[i];
        auto& old1 = sums1_[static_cast<std::size_t>(groups_ % box1_)];
        run1_ += sum - old1;
        old1 = sum;
        auto& old2 = sums2_[static_cast<std::size_t>(groups_ % box2_)];
        run2_ += run1_ - old2;
        old2 = run1_;
        const Coarse value{static_cast<double>(next_) + coarseDelay_, run2_ * norm};
        next_ += group_;
        if (++groups_ <= warmUp) {
            low_ = value.Value < slice_;
            continue;
        }
        recent_[static_cast<std::size_t>(recentCount_++ % recent_.size())] = value;

        if (pending_ && value.Position - pendingStart_ > maxPulse_) {
            pulses.push_back({pendingStart_, value.Position});
            pending_ = false;
        }
        const bool falls = !low_ && value.Value < slice_ - hysteresis_;
        const bool rises = low_ && value.Value > slice_ + hysteresis_;
        if (!falls && !rises)
            continue;
        low_ = falls;
        // Back through the recent values to where they crossed the slice level itself.
        double near = value.Position;
        const std::int64_t back = std::min<std::int64_t>(recentCount_, static_cast<std::int64_t>(recent_.size()));
        for (std::int64_t k = 1; k < back; ++k) {
            const Coarse& later = recent_[static_cast<std::size_t>((recentCount_ - k) % recent_.size())];
            const Coarse& earlier = recent_[static_cast<std::size_t>((recentCount_ - k - 1) % recent_.size())];
            if ((earlier.Value >= slice_) == falls && (later.Value >= slice_) != falls) {
                near = earlier.Position +
                       (later.Position - earlier.Position) * (earlier.Value - slice_) / (earlier.Value - later.Value);
                break;
            }
        }
        const double edge = FindEdge(window, windowStart, near, falls);
        if (falls) {
            pending_ = true;
            pendingStart_ = edge;
        } else if (pending_) {
            pulses.push_back({pendingStart_, edge});
            pending_ = false;
        }
    }
}

double SyncSlicer::Settled() const {
    // A crossing shows in the decimated values only after the filter's delay
    // and the hysteresis; anything older has been seen.
    const double seen = static_cast<double>(next_) + coarseDelay_ - 4.0 * group_;
    return pending_ ? std::min(pendingStart_, seen) : seen;
}

std::int64_t SyncSlicer::OldestNeeded() const {
    return next_ + static_cast<std::int64_t>(coarseDelay_) - static_cast<std::int64_t>(recent_.size() + 4) * group_ -
           static_cast<std::int64_t>(kernel_.size()) - 8;
}

} // namespace chromaloom
