/*
 * Settles which of two rates is used: a given one is returned unchecked, whatever the header says,
 * and a header rate of exactly MinTrustedHeaderRate still passes.
 */
#include "header_rate.h"

#include "sample_source.h"

#include <cmath>
#include <string>

namespace chromaloom {

double RateFromHeader(double headerRate, std::optional<double> given) {
    if (given)
        return *given;
    if (headerRate < MinTrustedHeaderRate)
        throw CaptureError("The header gives a rate of " + std::to_string(std::llround(headerRate)) +
                               " Hz, a placeholder that no video capture runs at (FLAC cannot store a video rate)",
                           CaptureSetting::InputRate, true);
    return headerRate;
}

} // namespace chromaloom
