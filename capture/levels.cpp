#include "levels.h"

#include "level_codes.h"

#include <algorithm>
#include <cmath>

namespace chromaloom {

namespace {

// The middle of the line sync (4.7 us), clear of both edges, and the back
// porch after the burst and before any picture (PAL's burst ends by 8.15 us
// and its picture starts at 10.3 us; NTSC's end by 8.1 us and 9.2 us).
constexpr double TipFrom = 1.0e-6, TipTo = 3.7e-6;
constexpr double BlankFrom = 8.3e-6, BlankTo = 9.1e-6;

double WindowMean(std::span<const float> window, std::int64_t windowStart, double from, double to) {
    auto first = static_cast<std::int64_t>(std::ceil(from)) - windowStart;
    auto last = static_cast<std::int64_t>(std::floor(to)) - windowStart;
    double sum = 0;
    for (std::int64_t i = first; i <= last; ++i)
        sum += window[static_cast<std::size_t>(i)];
    return sum / static_cast<double>(last - first + 1);
}

} // namespace

double MedianOf(double* values, std::size_t count) {
    std::sort(values, values + count);
    return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

SignalLevels MeasureLine(std::span<const float> window, std::int64_t windowStart, double start, double inputRate) {
    return {WindowMean(window, windowStart, start + TipFrom * inputRate, start + TipTo * inputRate),
            WindowMean(window, windowStart, start + BlankFrom * inputRate, start + BlankTo * inputRate)};
}

void LevelTracker::Add(const SignalLevels& line) {
    recent_[count_ % Kept] = line;
    ++count_;
    const std::size_t n = std::min(count_, Kept);
    std::array<double, Kept> tips{}, blanks{};
    for (std::size_t i = 0; i < n; ++i) {
        tips[i] = recent_[i].SyncTip;
        blanks[i] = recent_[i].Blanking;
    }
    current_ = {MedianOf(tips.data(), n), MedianOf(blanks.data(), n)};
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
