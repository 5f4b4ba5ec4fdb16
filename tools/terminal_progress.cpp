#include "terminal_progress.h"

#include <algorithm>
#include <cmath>

namespace chromaloom {

namespace {

// Where each phase starts in the whole, in percent, roughly as their times
// compare on a large picture (16 M samples: reading 0.5 s, decoding 0.16 s,
// writing 0.17 s): reading fills fresh memory with the source and its grey
// copy, writing puts out three bytes a sample and waits for the disk.
constexpr int PhaseStart[] = {0, 50, 75, 100};
constexpr const char* PhaseName[] = {"reading", "decoding", "writing"};

} // namespace

TerminalProgress::TerminalProgress(std::string name, int fd) : name_(std::move(name)), line_(fd) {
    Show(Phase::Reading, 0);
}

void TerminalProgress::Show(Phase phase, double done) {
    const auto index = static_cast<std::size_t>(phase);
    const double span = PhaseStart[index + 1] - PhaseStart[index];
    const int percent = PhaseStart[index] + static_cast<int>(std::floor(span * std::clamp(done, 0.0, 1.0)));
    // A run ends by setting its progress back to 0, and phases only follow
    // one another: nothing here moves the bar backwards. A bar that stands
    // still is drawn again only to fit a terminal of a new size.
    if (phase < phase_ || (phase == phase_ && percent <= percent_ && !line_.Resized()))
        return;
    phase_ = phase;
    percent_ = std::max(percent, percent_);
    line_.Draw(name_, PhaseName[index], percent_);
}

void TerminalProgress::Finish() {
    Show(Phase::Writing, 1);
}

void TerminalProgress::LinesDone(std::int32_t line, std::int32_t height) {
    // Lines 3 to height - 4 are decoded.
    Show(Phase::Decoding, double(line - 2) / (height - 6));
}

} // namespace chromaloom
