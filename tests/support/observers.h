#pragma once

#include "run.h"

#include <string>
#include <vector>

namespace chromaloom::testing {

// Ignores everything a run reports.
struct SilentObserver : RunObserver {
    void StatusText(const std::string&) override {}
    void Progress(int) override {}
    void EnableSave() override {}
    void RepaintView() override {}
};

// Keeps everything a run reports, in order.
struct RecordingObserver : RunObserver {
    std::vector<std::string> events;

    void StatusText(const std::string& text) override { events.push_back("status:" + text); }
    void Progress(int position) override { events.push_back("progress:" + std::to_string(position)); }
    void EnableSave() override { events.push_back("save"); }
    void RepaintView() override { events.push_back("repaint"); }
};

} // namespace chromaloom::testing
