#pragma once

#include "pipeline.h"
#include "terminal_line.h"

#include <chrono>
#include <functional>
#include <string>

namespace chromaloom {

// A capture's progress as a bar on stderr when it is a terminal: images
// done, images per second, the multiple of real time and the time left;
// silent otherwise. `expectedImages` is the count asked for, or -1 when only
// the input's length tells how far the run has come. `onImage` runs after
// every image, drawn or not.
class VideoProgress : public PipelineObserver {
public:
    VideoProgress(std::string name, std::int64_t expectedImages, std::function<void()> onImage);

    void ImagesWritten(const PipelineProgress& progress) override;
    // Clears the bar, before a message.
    void Erase() { line_.Erase(); }

private:
    std::string name_;
    std::int64_t expectedImages_;
    std::function<void()> onImage_;
    TerminalLine line_;
    std::chrono::steady_clock::time_point lastDrawn_{};
    int percent_ = 0;
};

// "123 images, 48.2/s, 1.9x real time, 0:42 left": the bar's text; the time
// left only when `fraction` (0 to 1) is known.
std::string ProgressDetail(const PipelineProgress& progress, double fraction);

} // namespace chromaloom
