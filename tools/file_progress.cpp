#include "file_progress.h"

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
    constexpr std::size_t Width = 40;
    const auto filled = static_cast<int>(finished_ * Width / files_);
    std::fprintf(stderr, "\rDecoding [%.*s%*s] %zu of %zu files", filled, "########################################",
                 static_cast<int>(Width) - filled, "", finished_, files_);
    std::fflush(stderr);
    drawn_ = true;
}

void FileProgress::Clear() {
    if (drawn_)
        std::fputs("\r\033[K", stderr);
    drawn_ = false;
}

} // namespace chromaloom
