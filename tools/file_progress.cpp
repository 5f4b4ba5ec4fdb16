/*
 * Keeps one bar and the messages of several threads from mixing on stderr. Each public call holds
 * the mutex while it changes the count, prints and redraws.
 */
#include "file_progress.h"

#include <unistd.h>

#include <cstdio>

namespace chromaloom {

// Draws at once and Draw divides by the number of files, so files must be at least 1.
FileProgress::FileProgress(std::size_t files) : files_(files), line_(STDERR_FILENO) {
    const std::lock_guard lock(mutex_);
    Draw();
}

void FileProgress::Finished() {
    const std::lock_guard lock(mutex_);
    ++finished_;
    Draw();
}

// The bar is erased first so that the message gets a clean line. A failed file still counts as
// finished.
void FileProgress::Failed(const std::string& input, const std::string& message) {
    const std::lock_guard lock(mutex_);
    line_.Erase();
    ReportFailure(input, message);
    ++finished_;
    Draw();
}

void FileProgress::Note(const std::string& input, const std::string& message) {
    const std::lock_guard lock(mutex_);
    line_.Erase();
    std::fprintf(stderr, "chromaloom-decode: %s: %s\n", input.c_str(), message.c_str());
    Draw();
}

// The caller must already hold mutex_.
void FileProgress::Draw() {
    // Multiplying before the integer division keeps the percentage: 3 of 8 gives 300 / 8 = 37.
    line_.Draw(std::to_string(finished_) + " of " + std::to_string(files_) + " files", "decoding",
               int(100 * finished_ / files_));
}

void ReportFailure(const std::string& input, const std::string& message) {
    // The library names a file it cannot open or read as "... PATH: reason".
    if (message.find(" " + input + ": ") != std::string::npos)
        std::fprintf(stderr, "chromaloom-decode: %s\n", message.c_str());
    else
        std::fprintf(stderr, "chromaloom-decode: %s: %s\n", input.c_str(), message.c_str());
}

} // namespace chromaloom
