#pragma once

#include "sample_source.h"

#include <cstdint>
#include <span>
#include <vector>

namespace chromaloom {

// A sync-deep pulse: where its falling and rising edges cross the slice level,
// as fractional input positions.
struct SyncPulse {
    double Start = 0;
    double End = 0; // where it was cut off if it ran on longer than any sync
    // Already low when the slicer's filter has warmed up at the capture's
    // start: Start is the latest its edge can lie, not the edge.
    bool Cut = false;
    // The slice level the start was placed at, and the filtered signal's
    // change per input sample there (0 where the start was not placed on an
    // edge), so that the start can be moved to another level once the line's
    // own levels are known.
    double StartSlice = 0;
    double StartSlope = 0;
};

// Finds sync pulses in a stream of samples. The signal is first low-passed to
// the video band's low end, with nulls at both subcarriers, because colour
// bars swing well below blanking and would otherwise cross the slice level;
// the slice lies half-way between sync tip and blanking as the caller keeps
// measuring them. Detection runs on a cheap decimated copy of that low-pass;
// each edge it finds is then placed to a fraction of a sample on the full-rate
// filtered signal.
class SyncSlicer {
public:
    SyncSlicer(double inputRate, std::int64_t firstSample);

    void SetLevels(const SignalLevels& levels);

    // Slices the samples of `window` (whose first sample is input position
    // `windowStart`) that lie beyond what was sliced before, appending the
    // pulses that ended to `pulses`. The window must reach back to OldestNeeded().
    void Process(std::span<const float> window, std::int64_t windowStart, std::vector<SyncPulse>& pulses);

    // Every pulse that starts before this position has been reported.
    double Settled() const;
    // The oldest input position a later Process may still read.
    std::int64_t OldestNeeded() const;

private:
    struct Edge {
        double Position, Slope;
    };
    Edge FindEdge(std::span<const float> window, std::int64_t windowStart, double near, bool falling) const;

    // Values kept from the block before for the back search.
    static constexpr std::size_t Back = 16;
    // Groups never span more than this many samples, even at the highest rates.
    static constexpr int MaxGroup = 160;

    int group_;                       // input samples summed into one
    std::vector<float> coarseKernel_; // both boxcars at the group rate, convolved
    double coarseDelay_; // from a group's first sample to the centre of the value it completes
    // The full-rate filter: both boxcars at the input rate, convolved.
    std::vector<float> kernel_;
    int kernelHalf_;      // taps before the centre tap
    double kernelOffset_; // the centre's position after the centre tap, 0 or 0.5
    double maxPulse_;     // input samples

    std::int64_t next_; // first sample of the next group
    std::int64_t groups_ = 0; // groups seen, counted up to the filter's warm-up
    std::vector<float> sums_;   // group sums: those carried, then this block's
    std::vector<float> coarse_; // filtered group sums: those carried, then this block's

    double slice_ = 0, hysteresis_ = 0;
    bool low_ = false;
    bool pending_ = false; // a falling edge whose pulse is not reported yet
    double pendingStart_ = 0, pendingSlice_ = 0, pendingSlope_ = 0;
    bool pendingCut_ = false;
};

} // namespace chromaloom
