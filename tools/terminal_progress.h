#pragma once

#include "run.h"
#include "terminal_line.h"

#include <cstdint>
#include <string>
#include <unistd.h>

namespace chromaloom {

// The steps of one file's work, in order.
enum class Phase { Reading, Decoding, Writing };

// One file's progress as a bar on a terminal: "NAME PHASE [####    ]  42%".
// The percentage covers the whole work, reading, decoding and writing, each
// phase taking its share; it only ever rises, and Finish brings it to 100.
// As a RunObserver it takes the decoding phase from a run.
class TerminalProgress : public RunObserver {
public:
    explicit TerminalProgress(std::string name, int fd = STDERR_FILENO);

    // `done` is the fraction of the phase done, 0 to 1.
    void Show(Phase phase, double done);
    void Finish();
    // Clears the bar, before a message about this file.
    void Erase() { line_.Erase(); }

    void RunStarted() override {}
    void LinesDone(std::int32_t line, std::int32_t height) override;
    void RunFinished() override {}

private:
    std::string name_;
    TerminalLine line_;
    Phase phase_ = Phase::Reading;
    int percent_ = -1;
};

} // namespace chromaloom
