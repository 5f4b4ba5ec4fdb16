#include "levels.h"

#include "level_codes.h"

#include <cmath>

namespace chromaloom {

namespace {

// The middle of the line sync (4.7 us), clear of both edges, and the back
// porch after the burst and before any picture (PAL's burst ends by 8.15 us
// and its picture starts at 10.3 us; NTSC's end by 8.1 us and 9.2 us).
constexpr double TipFrom = 1.0e-6, TipTo = 3.7e-6;
constexpr double BlankFrom = 8.3e-6, BlankTo = 9.1e-6;
// Each line moves the smoothed levels this far towards what it measured:
// about sixteen lines' memory.
constexpr double Smoothing = 1.0 / 16;

double WindowMean(std::span<const float> window, std::int64_t windowStart, double from, double to) {
    auto first = static_cast<std::int64_t>(std::ceil(from)) - windowStart;
    auto last = static_cast<std::int64_t>(std::floor(to)) - windowStart;
    double sum = 0;
    for (std::int64_t i = first; i <= last; ++i)
        sum += window[static_cast<std::size_t>(i)];
    return sum / static_cast<double>(last - first + 1);
}

} // namespace

LevelTracker::LevelTracker(double inputRate, SignalLevels initial) : rate_(inputRate), current_(initial) {}

void LevelTracker::Measure(std::span<const float> window, std::int64_t windowStart, double start) {
    const SignalLevels line{WindowMean(window, windowStart, start + TipFrom * rate_, start + TipTo * rate_),
                            WindowMean(window, windowStart, start + BlankFrom * rate_, start + BlankTo * rate_)};
    if (lines_ == 0) {
        current_ = line;
    } else {
        current_.SyncTip += Smoothing * (line.SyncTip - current_.SyncTip);
        current_.Blanking += Smoothing * (line.Blanking - current_.Blanking);
    }
    sum_.SyncTip += line.SyncTip;
    sum_.Blanking += line.Blanking;
    ++lines_;
}

SignalLevels LevelTracker::Mean() const {
    if (lines_ == 0)
        return current_;
    return {sum_.SyncTip / static_cast<double>(lines_), sum_.Blanking / static_cast<double>(lines_)};
}

LevelMap::LevelMap(const SignalLevels& levels, const VideoTiming& timing) {
    const double gain = (BlankingCode - timing.SyncCode) / (levels.Blanking - levels.SyncTip);
    Gain = static_cast<float>(gain);
    Offset = static_cast<float>(BlankingCode - gain * levels.Blanking);
}

std::int64_t LevelMap::ToCodes(std::span<const float> samples, std::uint8_t* codes) const {
    return LevelCodes(samples.data(), samples.size(), Offset, Gain, codes);
}

} // namespace chromaloom
