#pragma once

#include "sample_source.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace chromaloom {

// What a capture's own samples say of its timing, whatever rate it is read
// at: the line period in samples, and the lines between vertical intervals,
// which tell the system (312.5 a PAL field, 262.5 an NTSC one).
struct CaptureMeasurement {
    double LinePeriodSamples = 0;
    double LinePeriodPpm = 0;          // the line period's standard uncertainty
    std::int64_t Lines = 0;            // line syncs the line period was fitted to
    std::int64_t VerticalIntervals = 0;
    std::optional<VideoSystem> System; // none when too few vertical intervals were found
    std::int64_t SignalFrom = 0;       // the sample where the stretch measured begins
};

// How far into a capture the measurement looks for line sync, in samples;
// once found, it reads on for a few dozen fields at most.
inline constexpr std::int64_t MeasureSearchSamples = std::int64_t{1} << 26;

// Measures the capture `source` reads, from where it stands, without regard
// to the rate it is read at: a sync level split from the samples'
// distribution, the spacing of line syncs and of vertical intervals. A
// stretch without sync (silence, noise) is looked past. Nothing when no
// regular line sync is found, or once `stop` (where given) is set.
std::optional<CaptureMeasurement> MeasureCapture(SampleSource& source, const std::atomic<bool>* stop = nullptr);

// The sampling rate the measured line period gives for `system`.
double MeasuredRate(const CaptureMeasurement& measurement, VideoSystem system);

} // namespace chromaloom
