#pragma once

#include "byte_sink.h"
#include "output_file.h"

#include <string>

namespace chromaloom {

// A named output, written whole or not at all (a device or pipe in place).
class FileSink : public ByteSink {
public:
    explicit FileSink(const std::string& path) : file_(path) {}
    void Write(std::span<const std::uint8_t> bytes) override { file_.Write(bytes); }
    void Commit() override { file_.Commit(); }

private:
    OutputFile file_;
};

// The process's standard output, written as it comes: a pipe into another
// program or whatever the shell redirected it to. A reader that closes the
// pipe fails the next write with "Broken pipe" (SIGPIPE must be ignored).
class StandardOutputSink : public ByteSink {
public:
    // A pipe is widened to hold a whole frame or more where the system
    // allows, so that the two programs take turns once a frame rather than
    // every 64 KiB.
    StandardOutputSink();
    ~StandardOutputSink() override;
    StandardOutputSink(const StandardOutputSink&) = delete;
    StandardOutputSink& operator=(const StandardOutputSink&) = delete;
    void Write(std::span<const std::uint8_t> bytes) override;
    void Commit() override {}

private:
    int fd_ = 1; // standard output, or a pipe's own opening of it
    bool blockingPipe_ = false;
};

} // namespace chromaloom
