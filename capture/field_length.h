#pragma once

#include "sample_source.h"

#include <cstdint>
#include <optional>

namespace chromaloom {

// The samples one field of `system` takes at `rate`, rounded up.
double FieldSamples(double rate, VideoSystem system);

// For a capture of `samples` at `rate`, shorter than one field of `system`:
// "The capture holds 1000 samples (34.9 us at 28636364 Hz); one PAL field
// takes 572728 (20.0 ms)". Nothing for a capture long enough.
std::optional<CaptureError> TooShortForField(std::int64_t samples, double rate, VideoSystem system);

} // namespace chromaloom
