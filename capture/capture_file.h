#pragma once

#include "sample_source.h"

#include <cstdio>
#include <cstdint>
#include <string>

namespace chromaloom {

// An input file opened for reading from the front in blocks, closed when it
// goes out of scope. Errors name the file.
class CaptureFile {
public:
    explicit CaptureFile(const std::string& path);
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;
    ~CaptureFile();

    // Reads up to `size` bytes; fewer only at the end of the file.
    std::size_t Read(void* out, std::size_t size);
    // Moves to byte `offset` of a regular file; false for a pipe or device.
    bool Seek(std::int64_t offset);
    // The file's size in bytes, or -1 for a pipe or device, whose end is found by reading.
    std::int64_t Size() const { return size_; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    std::int64_t size_ = -1;
};

} // namespace chromaloom
