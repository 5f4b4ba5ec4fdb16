#pragma once

#include <optional>

namespace chromaloom {

// Header rates below this are placeholders: FLAC cannot store a video rate,
// so archives put a token such as 28636 for 28.636 MHz in its place.
inline constexpr double MinTrustedHeaderRate = 1e6;

// The rate a WAV or FLAC capture is read at: the given one, else the header's
// when it is no placeholder. Throws CaptureError, blaming the
// missing rate, for a placeholder.
double RateFromHeader(double headerRate, std::optional<double> given);

} // namespace chromaloom
