#pragma once

#include "video_timing.h"

#include <cstdint>
#include <optional>
#include <span>

namespace chromaloom {

// Line-locked fields are stored as whole lines, more of them than a field's
// 312.5 (PAL) or 262.5 (NTSC): each stored field ends with a stretch of the
// signal that the next one repeats. These find that stretch from the sync,
// so that the fields join into one continuous signal.

// Where the first vertical interval of a stored field begins: the start of
// its first broad pulse, in samples from the field's first one. A run cut off
// by the field's start counts its missing pulses back from the first one seen,
// half a line each. None when the field shows no broad pulse.
std::optional<double> FirstBroadPulse(std::span<const std::uint16_t> field, double slice, double rate,
                                      const VideoTiming& timing);

// How many samples at the end of a stored field the next one repeats: as many
// as place the next field's first broad pulse a field's time (312.5 or 262.5
// lines) after this one's. 0 when either is unknown or the two fields do not
// overlap by less than half a field (a field lost between them, or lines that
// are not the ones this expects).
std::int64_t RepeatedSamples(std::int64_t fieldSamples, std::optional<double> broad, std::optional<double> nextBroad,
                             double rate, const VideoTiming& timing);

} // namespace chromaloom
