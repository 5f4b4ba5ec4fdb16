#pragma once

#include "run.h"

#include <cstdint>
#include <string>
#include <vector>

namespace chromaloom::testing {

// Keeps everything a run reports, in order.
struct RecordingObserver : RunObserver {
    std::vector<std::string> events;

    void RunStarted() override { events.push_back("started"); }
    void LinesDone(std::int32_t line, std::int32_t height) override {
        events.push_back("line:" + std::to_string(line) + "/" + std::to_string(height));
    }
    void RunFinished() override { events.push_back("finished"); }
};

} // namespace chromaloom::testing
