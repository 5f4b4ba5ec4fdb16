/*
 * Turns the pipeline's reports into a bar with rates and time left, redrawn at most every 100 ms
 * unless the terminal was resized. The caller's callback runs first for each report, whether or
 * not anything is drawn.
 */
#include "video_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace chromaloom {

namespace {

// A bar redrawn more often than this only costs time.
constexpr std::chrono::milliseconds RedrawEvery{100};

std::string Duration(double seconds) {
    // Rounding before the split carries over: 59.6 s gives 1:00, not 0:60.
    const auto whole = static_cast<long long>(std::lround(seconds));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

} // namespace

std::string ProgressDetail(const PipelineProgress& progress, double fraction) {
    std::string detail = std::to_string(progress.ImagesWritten) + " images";
    if (progress.ElapsedSeconds > 0) {
        char rates[64];
        std::snprintf(rates, sizeof rates, ", %.1f/s, %.1fx real time",
                      double(progress.ImagesWritten) / progress.ElapsedSeconds,
                      progress.VideoSeconds / progress.ElapsedSeconds);
        detail += rates;
    }
    // Assumes the pace so far holds: a quarter done in 30 s leaves 90 s, "1:30 left". A fraction
    // of 0 would divide by zero.
    if (fraction > 0 && fraction <= 1)
        detail += ", " + Duration(progress.ElapsedSeconds * (1 - fraction) / fraction) + " left";
    return detail;
}

VideoProgress::VideoProgress(std::string name, std::int64_t expectedImages, std::function<void()> onImage)
    : name_(std::move(name)), expectedImages_(expectedImages), onImage_(std::move(onImage)), line_(STDERR_FILENO) {}

void VideoProgress::ImagesWritten(const PipelineProgress& progress) {
    // Must hold a function, as calling an empty std::function throws.
    onImage_();
    if (!line_.Enabled())
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDrawn_ < RedrawEvery && !line_.Resized())
        return;
    lastDrawn_ = now;
    // An expected count takes precedence over the share of input read: 30 of 120 images is 0.25,
    // drawn as 25%.
    const double fraction = expectedImages_ > 0 ? std::min(1.0, double(progress.ImagesWritten) / double(expectedImages_))
                                                : progress.FractionRead;
    // The percentage only rises, even where the estimate of the input's length wavers.
    percent_ = std::max(percent_, static_cast<int>(std::max(0.0, fraction) * 100));
    line_.Draw(name_, ProgressDetail(progress, fraction), percent_);
}

} // namespace chromaloom
