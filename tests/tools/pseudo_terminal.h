#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

namespace chromaloom::testing {

// A pseudo-terminal of a given width: what a program writes to Terminal()
// is read back whole from the other side, without any translation.
class PseudoTerminal {
public:
    explicit PseudoTerminal(int columns) {
        controller_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0)
            return;
        terminal_ = open(ptsname(controller_), O_RDWR | O_NOCTTY);
        termios raw{};
        tcgetattr(terminal_, &raw);
        cfmakeraw(&raw);
        tcsetattr(terminal_, TCSANOW, &raw);
        Resize(columns);
    }
    ~PseudoTerminal() {
        if (terminal_ >= 0)
            close(terminal_);
        if (controller_ >= 0)
            close(controller_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool Open() const { return terminal_ >= 0; }
    int Terminal() const { return terminal_; }
    void Resize(int columns) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(columns);
        ioctl(controller_, TIOCSWINSZ, &size);
    }
    // Everything written so far; waits `timeoutMs` for more after each piece.
    std::string Drain(int timeoutMs = 0) {
        std::string all;
        pollfd ready{controller_, POLLIN, 0};
        char chunk[4096];
        while (poll(&ready, 1, timeoutMs) > 0 && (ready.revents & POLLIN)) {
            const ssize_t got = read(controller_, chunk, sizeof chunk);
            if (got <= 0)
                break;
            all.append(chunk, std::size_t(got));
        }
        return all;
    }

private:
    int controller_ = -1;
    int terminal_ = -1;
};

// The lines a progress bar drew: each starts with a carriage return and ends
// by clearing the rest of the row; an empty one is the bar erased.
inline std::vector<std::string> DrawnLines(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t at = output.find('\r');
    while (at != std::string::npos) {
        const std::size_t next = output.find('\r', at + 1);
        std::string line = output.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (line.size() >= 3 && line.compare(line.size() - 3, 3, "\033[K") == 0)
            line.resize(line.size() - 3);
        lines.push_back(line);
        at = next;
    }
    return lines;
}

// The percentage at the end of a drawn line, or -1.
inline int PercentOf(const std::string& line) {
    std::smatch match;
    static const std::regex percent("(\\d+)%$");
    return std::regex_search(line, match, percent) ? std::stoi(match[1]) : -1;
}

} // namespace chromaloom::testing
