#include "capture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace chromaloom {

CaptureFile::CaptureFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        throw CaptureError("Cannot open " + path + ": " + std::strerror(errno));
    struct stat status {};
    if (::fstat(fd_, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        ::close(fd_);
        throw CaptureError("Cannot read " + path + ": " + std::strerror(error));
    }
    if (S_ISREG(status.st_mode))
        size_ = status.st_size;
}

CaptureFile::~CaptureFile() {
    ::close(fd_);
}

std::size_t CaptureFile::Read(void* out, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(fd_, bytes + filled, size - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw CaptureError("Cannot read " + path_ + ": " + std::strerror(errno));
        if (got == 0)
            break;
        filled += std::size_t(got);
    }
    return filled;
}

bool CaptureFile::Seek(std::int64_t offset) {
    if (size_ < 0)
        return false;
    if (::lseek(fd_, offset, SEEK_SET) < 0)
        throw CaptureError("Cannot seek in " + path_ + ": " + std::strerror(errno));
    return true;
}

} // namespace chromaloom
