/*
 * Works out how many samples a field needs from the system's line timing, and words the error for
 * a capture that holds fewer. The check returns the error instead of throwing it, so the caller
 * decides what to do with it.
 */
#include "field_length.h"

#include "common_rates.h"
#include "video_timing.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace chromaloom {

namespace {

double FieldSeconds(VideoSystem system) {
    return TimingOf(system).FrameLines / 2.0 * TimingOf(system).LineSeconds;
}

std::string DurationText(double seconds) {
    char text[64];
    // 0.02 s gives "20.0 ms" and 0.0000349 s gives "34.9 us".
    if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
    return text;
}

} // namespace

double FieldSamples(double rate, VideoSystem system) {
    return std::ceil(FieldSeconds(system) * rate);
}

std::optional<CaptureError> TooShortForField(std::int64_t samples, double rate, VideoSystem system) {
    const double needed = FieldSamples(rate, system);
    // A capture of exactly the needed length passes. The need is already rounded up to a whole
    // number, so "%.0f" below prints the very limit compared here.
    if (double(samples) >= needed)
        return std::nullopt;
    char counts[64], need[64];
    std::snprintf(counts, sizeof counts, "%lld", static_cast<long long>(samples));
    std::snprintf(need, sizeof need, "%.0f", needed);
    return CaptureError(std::string("The capture holds ") + counts + " samples (" +
                        DurationText(double(samples) / rate) + " at " + RateText(rate) + "); one " +
                        (system == VideoSystem::Pal ? "PAL" : "NTSC") + " field takes " + need + " (" +
                        DurationText(FieldSeconds(system)) + ")");
}

} // namespace chromaloom
