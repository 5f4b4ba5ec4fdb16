#pragma once

#include "sample_source.h"
#include "video_timing.h"

#include <cstdint>
#include <span>

namespace chromaloom {

// Sync tip and back-porch blanking, measured on each line with a normal sync
// and smoothed over the last few lines, so that noise on the porch does not
// modulate the picture while a slow drift in gain or offset is followed.
class LevelTracker {
public:
    LevelTracker(double inputRate, SignalLevels initial);

    // Measures the line whose 0H is at input position `start`; `window` holds
    // input samples from `windowStart` on and must cover the first 10 us of
    // the line.
    void Measure(std::span<const float> window, std::int64_t windowStart, double start);

    SignalLevels Current() const { return current_; }
    // Means of every line measured so far (the initial levels while none was).
    SignalLevels Mean() const;

private:
    double rate_;
    SignalLevels current_;
    SignalLevels sum_;
    std::int64_t lines_ = 0;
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
