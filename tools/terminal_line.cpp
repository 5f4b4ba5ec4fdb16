#include "terminal_line.h"

#include "progress_line.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace chromaloom {

namespace {

// Counts the terminal's changes of size; the handler does nothing else.
std::atomic<unsigned> resizes{0};

void CountResize(int) {
    resizes.fetch_add(1, std::memory_order_relaxed);
}

void WatchResizes() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = CountResize;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGWINCH, &action, nullptr) == 0;
    }();
    (void)installed;
}

int Columns(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return 80;
    return size.ws_col;
}

} // namespace

TerminalLine::TerminalLine(int fd) : fd_(fd), enabled_(isatty(fd) == 1) {
    if (!enabled_)
        return;
    WatchResizes();
    resizesSeen_ = resizes.load(std::memory_order_relaxed);
    columns_ = Columns(fd_);
}

TerminalLine::~TerminalLine() {
    Erase();
}

bool TerminalLine::Resized() const {
    return enabled_ && resizes.load(std::memory_order_relaxed) != resizesSeen_;
}

void TerminalLine::Draw(std::string_view name, std::string_view phase, int percent) {
    if (!enabled_)
        return;
    const unsigned seen = resizes.load(std::memory_order_relaxed);
    if (seen != resizesSeen_) {
        resizesSeen_ = seen;
        columns_ = Columns(fd_);
    }
    // Back to the start of the line, the new text, then clear what an older,
    // longer line left to its right.
    std::string text = "\r";
    text += ProgressLine(name, phase, percent, columns_);
    text += "\033[K";
    Put(text);
    drawn_ = true;
}

void TerminalLine::Erase() {
    if (drawn_)
        Put("\r\033[K");
    drawn_ = false;
}

void TerminalLine::Put(const std::string& text) {
    const char* data = text.data();
    std::size_t size = text.size();
    while (size > 0) {
        const ssize_t put = write(fd_, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return; // a terminal that takes no more output takes no progress bar either
        data += put;
        size -= std::size_t(put);
    }
}

} // namespace chromaloom
