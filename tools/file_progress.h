#pragma once

#include "terminal_line.h"

#include <cstddef>
#include <mutex>
#include <string>

namespace chromaloom {

// Progress over many files decoded at once: "k of n files" as a one-line bar
// on stderr when it is a terminal, and each failure as it happens. Safe to
// call from several threads.
class FileProgress {
public:
    explicit FileProgress(std::size_t files);

    void Finished();
    void Failed(const std::string& input, const std::string& message);
    // "chromaloom-decode: INPUT: MESSAGE" on stderr, above the bar.
    void Note(const std::string& input, const std::string& message);

private:
    void Draw();

    std::mutex mutex_;
    std::size_t files_;
    std::size_t finished_ = 0;
    TerminalLine line_;
};

// "chromaloom-decode: INPUT: MESSAGE" on stderr, the input named once: not
// again in front of a message that already names it ("Cannot open INPUT: ...").
void ReportFailure(const std::string& input, const std::string& message);

} // namespace chromaloom
