/*
 * Words input positions and lengths for warnings, giving a sample count and the time it comes to
 * at the given rate.
 */
#include "read_warnings.h"

#include <cstdio>

namespace chromaloom {

namespace {

std::string Seconds(std::int64_t samples, double rate) {
    char text[64];
    // A rate of zero or less prints 0.000000 s instead of dividing by it.
    std::snprintf(text, sizeof text, "%.6f s", rate > 0 ? double(samples) / rate : 0.0);
    return text;
}

} // namespace

std::string SampleAt(std::int64_t position, double rate) {
    return "sample " + std::to_string(position) + " (" + Seconds(position, rate) + ")";
}

std::string SamplesLasting(std::int64_t count, double rate) {
    return std::to_string(count) + (count == 1 ? " sample (" : " samples (") + Seconds(count, rate) + ")";
}

} // namespace chromaloom
