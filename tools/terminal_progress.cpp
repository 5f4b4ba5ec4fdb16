#include "terminal_progress.h"

#include <cstdio>
#include <unistd.h>

namespace chromaloom {

TerminalProgress::TerminalProgress(std::string label)
    : label_(std::move(label)), enabled_(isatty(STDERR_FILENO) == 1) {}

TerminalProgress::~TerminalProgress() {
    if (drawn_)
        std::fputs("\r\033[K", stderr);
}

void TerminalProgress::StatusText(const std::string& text) {
    if (!text.empty())
        Draw(0);
}

void TerminalProgress::Progress(int position) {
    if (position != shown_)
        Draw(position);
}

void TerminalProgress::Draw(int position) {
    if (!enabled_)
        return;
    constexpr int Width = 40;
    const int filled = position * Width / 100;
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled, "########################################",
                 Width - filled, "", position);
    std::fflush(stderr);
    drawn_ = true;
    shown_ = position;
}

} // namespace chromaloom
