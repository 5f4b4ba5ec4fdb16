#include "file_progress.h"

#include "terminal_progress.h"

#include <cstdio>
#include <unistd.h>

namespace chromaloom {

FileProgress::FileProgress(std::size_t files) : files_(files), enabled_(isatty(STDERR_FILENO) == 1) {
    const std::lock_guard lock(mutex_);
    Draw();
}

FileProgress::~FileProgress() {
    Clear();
}

void FileProgress::Finished() {
    const std::lock_guard lock(mutex_);
    ++finished_;
    Draw();
}

void FileProgress::Failed(const std::string& input, const std::string& message) {
    const std::lock_guard lock(mutex_);
    Clear();
    std::fprintf(stderr, "chromaloom-decode: %s: %s\n", input.c_str(), message.c_str());
    ++finished_;
    Draw();
}

void FileProgress::Draw() {
    if (!enabled_)
        return;
    DrawBar("Decoding", double(finished_) / double(files_),
            std::to_string(finished_) + " of " + std::to_string(files_) + " files");
    drawn_ = true;
}

void FileProgress::Clear() {
    if (drawn_)
        EraseBar();
    drawn_ = false;
}

} // namespace chromaloom
