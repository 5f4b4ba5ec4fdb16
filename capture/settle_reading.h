#pragma once

#include "capture_measure.h"
#include "common_rates.h"
#include "open_capture.h"

#include <optional>
#include <string>

namespace chromaloom {

// How a capture is to be read, once what was asked is held against what its
// samples measure.
struct SettledReading {
    CaptureOptions Reading;            // as asked, with the measured rate where none was known
    std::optional<VideoSystem> System; // as asked, else as measured; none when neither
    std::optional<CaptureMeasurement> Measurement;
    double MeasuredRate = 0;            // what the line period gives, before snapping; 0 unmeasured
    const CommonRate* Common = nullptr; // the common rate within 100 ppm of it
    bool RateMeasured = false;          // the rate read at is the measured one
    bool SystemMeasured = false;        // the system is the measured one
};

// How far a rate known beforehand may lie from the measured one.
inline constexpr double RateAgreement = 0.01;

// Settles how the capture at `path` is read from what was asked (`asked`,
// and `system` where one was given) and what MeasureCapture finds in its
// samples. A raw capture without a rate, and WAV or FLAC whose header rate
// is a placeholder, are read at the measured rate, snapped to a common rate
// within 100 ppm; a system not given is the measured one. Throws
// CaptureError, blaming the setting, when the bytes do not fit the sample
// format, a rate or system known beforehand contradicts the measurement
// (rates 1 % or more apart), no rate is known and none can be measured,
// or the capture is too short for one field. Standard input and line-locked
// fields (.tbc) are left as asked.
SettledReading SettleReading(const std::string& path, const CaptureOptions& asked, std::optional<VideoSystem> system);

// What the measurement settled, for a report: "PAL (vertical intervals
// 312.5 lines apart) at 28636363.636 Hz (...)"; empty when it settled nothing.
std::string MeasurementText(const SettledReading& settled);

} // namespace chromaloom
