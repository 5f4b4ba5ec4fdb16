#include "blank_image.h"

#include "video_timing.h"

#include <algorithm>
#include <cmath>

namespace chromaloom {

namespace {

constexpr double SyncPulseSeconds = 4.7e-6;

} // namespace

SourceImage BlankImage(VideoSystem system, std::int32_t rate, std::int32_t width, std::int32_t height) {
    SourceImage image(width, height, Unfilled{});
    const auto sync = static_cast<std::uint8_t>(std::lround(TimingOf(system).SyncCode));
    // At 10 MHz the pulse is 47 samples; the cap at width keeps both fills inside a narrower row.
    const std::int32_t syncSamples = std::min<std::int32_t>(width, std::lround(SyncPulseSeconds * rate));
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image.Row(y);
        std::fill(row, row + syncSamples, sync);
        std::fill(row + syncSamples, row + width, static_cast<std::uint8_t>(BlankingCode));
    }
    return image;
}

} // namespace chromaloom
