#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace chromaloom {

// An output that cannot be written. The message reads "Cannot write PATH: reason".
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file being written, whole or not at all, and never in place of something
// that is not a file:
// - a regular file, or a name not yet taken, is written to a temporary file
//   beside it that Commit renames over it (a file without a name until then
//   where the file system allows, so that not even a process killed outright
//   leaves it behind); a replaced file keeps its
//   permission bits (and its owner and group where the process may set them);
// - a symbolic link is followed, and the file it points to is replaced in
//   the same way: the link stays a link;
// - a character or block device, a named pipe or a socket (/dev/null,
//   /dev/stdout, a FIFO) is written straight into, with no temporary file;
// - a directory, named with or without a trailing '/', is refused ("Is a
//   directory").
// Bytes go out as they are written, in chunks of any size, so a stream of
// any length needs no buffer. Destroyed without Commit, the temporary file is
// removed and an existing file stays as it was; so does an interruption that
// InstallInterruptCleanup (temporary_files.h) catches.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(std::span<const std::uint8_t> bytes);
    void Write(std::string_view text);
    // Makes the output final: flushes the file to disk and renames it into
    // place, or closes the device or pipe. Nothing may be written after it.
    void Commit();

    const std::string& Path() const { return path_; }
    // True when the output is a device, pipe or socket written in place.
    bool WritesInPlace() const { return inPlace_; }

private:
    void OpenInPlace(const struct stat& status);
    void OpenPipe();
    void FollowLinks();
    void CreateTemporary();
    void NameTemporary(const std::function<bool()>& make);
    [[noreturn]] void Fail(int error);
    void Discard();

    std::string path_;      // as the caller named it, for messages
    std::string target_;    // the file a temporary replaces, links followed
    std::string temporary_; // empty when writing in place, or while the temporary has no name
    bool unnamed_ = false;  // the temporary was made without a name
    int fd_ = -1;
    int ticket_ = -1; // the temporary's place in the interruption's list
    bool inPlace_ = false;
    bool replacesFile_ = false;
    unsigned keptMode_ = 0;
    unsigned keptOwner_ = 0;
    unsigned keptGroup_ = 0;
};

// Writes a whole buffer to path as an OutputFile does.
void WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace chromaloom
