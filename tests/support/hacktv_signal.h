#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace chromaloom::testing {

// The rates at which hacktv renders whole lines: 3584 samples a PAL line,
// 3432 an NTSC one.
inline constexpr double HacktvPalRate = 56e6;
inline constexpr double HacktvNtscRate = 54e6;

// Whether the hacktv program can be found.
bool HacktvInstalled();

// hacktv's colour bars, baseband, in volts (blanking 0, white 0.7 PAL or
// 0.714 NTSC, sync tip -0.3 or -0.286), from the first line of a frame for
// `seconds`. Nothing when hacktv cannot be run.
std::optional<std::vector<float>> HacktvColourBars(bool pal, double seconds);

// Band-limited resampling from one rate to another: a windowed-sinc low-pass
// at 0.45 of the lower rate, so that a signal whose content stays below that
// comes through unchanged.
std::vector<float> Resample(std::span<const float> signal, double fromRate, double toRate);

} // namespace chromaloom::testing
