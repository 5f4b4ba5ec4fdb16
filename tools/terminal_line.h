#pragma once

#include <string>
#include <string_view>

namespace chromaloom {

// One line of a terminal, redrawn in place: a progress bar on stderr. Draws
// nothing when the descriptor is not a terminal, so that logs and pipes stay
// clean. The line fits the terminal's width, asked of the terminal at the
// start and again after every SIGWINCH.
class TerminalLine {
public:
    explicit TerminalLine(int fd);
    ~TerminalLine();
    TerminalLine(const TerminalLine&) = delete;
    TerminalLine& operator=(const TerminalLine&) = delete;

    bool Enabled() const { return enabled_; }
    // True when the terminal changed its size since the line was last drawn.
    bool Resized() const;
    void Draw(std::string_view name, std::string_view phase, int percent);
    // Clears the line, so that a message or the prompt starts on a clean one.
    void Erase();

private:
    void Put(const std::string& text);

    int fd_;
    bool enabled_;
    bool drawn_ = false;
    int columns_ = 80;
    unsigned resizesSeen_ = 0;
};

} // namespace chromaloom
