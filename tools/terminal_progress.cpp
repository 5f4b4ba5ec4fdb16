#include "terminal_progress.h"

#include <cstdio>
#include <unistd.h>

namespace chromaloom {

void DrawBar(const std::string& label, double filled, const std::string& detail) {
    constexpr int Width = 40;
    const int marks = static_cast<int>(filled * Width);
    std::fprintf(stderr, "\r%s [%s%s] %s", label.c_str(), std::string(std::size_t(marks), '#').c_str(),
                 std::string(std::size_t(Width - marks), ' ').c_str(), detail.c_str());
    std::fflush(stderr);
}

void EraseBar() {
    std::fputs("\r\033[K", stderr);
}

TerminalProgress::TerminalProgress(std::string label)
    : label_(std::move(label)), enabled_(isatty(STDERR_FILENO) == 1) {}

TerminalProgress::~TerminalProgress() {
    if (drawn_)
        EraseBar();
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
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", position);
    DrawBar(label_, position / 100.0, percent);
    drawn_ = true;
    shown_ = position;
}

} // namespace chromaloom
