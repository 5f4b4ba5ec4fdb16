#include "capture_file.h"

#include "io_stop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace chromaloom {

namespace {

// Enough for any WAV or FLAC header a capture carries before its samples.
constexpr std::size_t KeptPipeBytes = 1 << 16;

// Opening a named pipe for reading waits for its writer, where no request to
// stop is heard; it is opened without waiting, and the first read waits for
// the writer's bytes the way every read of a stream does.
int OpenToRead(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode))
        return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

std::string InputName(const std::string& path) {
    return path == StandardInputName ? "standard input" : path;
}

CaptureFile::CaptureFile(const std::string& path) : path_(path), name_(InputName(path)) {
    if (path == StandardInputName) {
        fd_ = STDIN_FILENO;
        owned_ = false;
    } else {
        fd_ = OpenToRead(path);
    }
    if (fd_ < 0)
        throw CaptureError("Cannot open " + path + ": " + std::strerror(errno));
    struct stat status {};
    if (::fstat(fd_, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        if (owned_)
            ::close(fd_);
        throw CaptureError("Cannot read " + name_ + ": " + std::strerror(error));
    }
    // Standard input is read as a stream even when it is a file: nothing else
    // may open it again at another place.
    if (S_ISREG(status.st_mode) && owned_)
        size_ = status.st_size;
}

CaptureFile::~CaptureFile() {
    if (owned_)
        ::close(fd_);
}

std::size_t CaptureFile::ReadFromFile(unsigned char* out, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        // A stream that stalls ends where it is when the program is told to stop.
        if (size_ < 0 && !WaitToRead(fd_))
            break;
        const ssize_t got = ::read(fd_, out + filled, size - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw CaptureError("Cannot read " + name_ + ": " + std::strerror(errno));
        if (got == 0)
            break;
        filled += std::size_t(got);
    }
    return filled;
}

std::size_t CaptureFile::Read(void* out, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t filled = 0;
    if (size_ < 0) {
        // A stream: first what was kept and is read again, then the pipe,
        // whose first bytes are kept while there is room.
        if (position_ < std::int64_t(start_.size())) {
            filled = std::min(size, start_.size() - std::size_t(position_));
            std::memcpy(bytes, start_.data() + position_, filled);
        }
        const std::size_t got = filled < size ? ReadFromFile(bytes + filled, size - filled) : 0;
        if (keeping_ && got > 0) {
            if (start_.size() + got <= KeptPipeBytes)
                start_.insert(start_.end(), bytes + filled, bytes + filled + got);
            else
                keeping_ = false;
        }
        filled += got;
    } else {
        filled = ReadFromFile(bytes, size);
    }
    position_ += std::int64_t(filled);
    return filled;
}

bool CaptureFile::Seek(std::int64_t offset) {
    if (size_ < 0)
        return false;
    if (::lseek(fd_, offset, SEEK_SET) < 0)
        throw CaptureError("Cannot seek in " + name_ + ": " + std::strerror(errno));
    position_ = offset;
    return true;
}

bool CaptureFile::MoveTo(std::int64_t offset) {
    if (size_ >= 0)
        return offset >= 0 && Seek(offset);
    // Within the kept start, as long as everything read so far is kept too.
    if (!keeping_ || offset < 0 || offset > std::int64_t(KeptPipeBytes))
        return false;
    unsigned char skipped[4096];
    while (std::int64_t(start_.size()) < offset) {
        position_ = std::int64_t(start_.size());
        const std::int64_t left = offset - position_;
        if (Read(skipped, std::size_t(std::min<std::int64_t>(left, sizeof skipped))) == 0)
            return false;
    }
    position_ = offset;
    return keeping_;
}

} // namespace chromaloom
