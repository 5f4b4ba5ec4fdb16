#pragma once

#include "run.h"

#include <string>

namespace chromaloom {

// Draws "LABEL [####    ] DETAIL" over the current line of stderr; `filled`
// is the fraction done, 0 to 1. EraseBar clears the line again.
void DrawBar(const std::string& label, double filled, const std::string& detail);
void EraseBar();

// Shows a run's progress as a one-line bar on stderr when it is a terminal;
// says nothing otherwise, so that logs and pipes stay clean.
class TerminalProgress : public RunObserver {
public:
    explicit TerminalProgress(std::string label);
    ~TerminalProgress() override;

    void StatusText(const std::string& text) override;
    void Progress(int position) override;
    void EnableSave() override {}
    void RepaintView() override {}

private:
    void Draw(int position);

    std::string label_;
    bool enabled_;
    bool drawn_ = false;
    int shown_ = -1;
};

} // namespace chromaloom
