#pragma once

#include "sample_source.h"
#include "video_timing.h"

#include <array>
#include <cstdint>
#include <span>

namespace chromaloom {

// The sync tip and back-porch blanking of the line whose 0H is at input
// position `start`: means over the middle of the line sync and over the porch
// between burst and picture. `window` holds input samples from `windowStart`
// on and must cover the first 10 us of the line.
SignalLevels MeasureLine(std::span<const float> window, std::int64_t windowStart, double start, double inputRate);

// The median of `count` values, which it sorts in place: the middle one, or
// the mean of the middle two.
double MedianOf(double* values, std::size_t count);

// The levels the sync slicer slices at, following the lines as they are
// measured: the median of the last five, so that one line whose porch or tip
// a dropout or a noise burst spoils does not move the slice level, while hum
// and wander are followed two lines behind.
class LevelTracker {
public:
    explicit LevelTracker(SignalLevels initial) : current_(initial) {}

    void Add(const SignalLevels& line);
    SignalLevels Current() const { return current_; }

private:
    static constexpr std::size_t Kept = 5;
    std::array<SignalLevels, Kept> recent_{};
    std::size_t count_ = 0;
    SignalLevels current_;
};

// Input units to 8-bit codes: blanking to 68, sync tip to the system's sync
// code, scaled alike above blanking.
struct LevelMap {
    LevelMap(const SignalLevels& levels, const VideoTiming& timing);
    float Offset, Gain; // code = Offset + Gain * sample

    // Writes the codes of `samples` to `codes`, rounded and clipped to 0..255;
    // returns how many were clipped.
    std::int64_t ToCodes(std::span<const float> samples, std::uint8_t* codes) const;
};

} // namespace chromaloom
