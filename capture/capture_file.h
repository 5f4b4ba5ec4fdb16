#pragma once

#include "sample_source.h"

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace chromaloom {

// The input name that stands for standard input.
inline constexpr const char* StandardInputName = "-";

// An input file opened for reading from the front in blocks, closed when it
// goes out of scope; "-" reads standard input. Errors name the file.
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
    // Moves to byte `offset` in a pipe too, where it lies within the pipe's
    // first 64 KiB, which are kept so that a header can be read twice; false
    // where it cannot.
    bool MoveTo(std::int64_t offset);
    // The byte the next Read starts at.
    std::int64_t Tell() const { return position_; }
    // The file's size in bytes, or -1 for a pipe or device, whose end is found by reading.
    std::int64_t Size() const { return size_; }
    // The file as named ("-" for standard input), and as messages name it.
    const std::string& Path() const { return path_; }
    const std::string& Name() const { return name_; }

private:
    std::size_t ReadFromFile(unsigned char* out, std::size_t size);

    std::string path_, name_;
    int fd_ = -1;
    bool owned_ = true; // standard input is left open
    std::int64_t size_ = -1;
    std::int64_t position_ = 0;
    // A pipe's first bytes, and how far into them reading has come back to.
    std::vector<unsigned char> start_;
    bool keeping_ = true;
};

// "standard input" for "-", otherwise the path itself.
std::string InputName(const std::string& path);

} // namespace chromaloom
