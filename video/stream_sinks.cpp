#include "stream_sinks.h"

#include "io_stop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace chromaloom {

namespace {

// The largest pipe an unprivileged process may ask for by default.
constexpr int PipeBytes = 1 << 20;

} // namespace

StandardOutputSink::StandardOutputSink() {
    struct stat status {};
    if (::fstat(STDOUT_FILENO, &status) != 0 || !S_ISFIFO(status.st_mode))
        return;
    // A refusal (a lower limit set by the administrator) leaves the pipe as it was.
    ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, PipeBytes);
    // The pipe opened anew, non-blocking, so that a reader that stops reading
    // never holds a write that a stop request should end; the descriptor the
    // process was given, which others may share, stays as it was.
    const int own = ::open("/proc/self/fd/1", O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (own >= 0)
        fd_ = own;
    else
        blockingPipe_ = true;
}

StandardOutputSink::~StandardOutputSink() {
    if (fd_ != STDOUT_FILENO)
        ::close(fd_);
}

void StandardOutputSink::Write(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        // The given pipe blocks: it is written once it has room.
        if (blockingPipe_ && !WaitToWrite(fd_))
            throw OutputError("Cannot write standard output: it took nothing more once the program was told to stop");
        const ssize_t put = ::write(fd_, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno == EAGAIN) {
            if (!WaitToWrite(fd_))
                throw OutputError(
                    "Cannot write standard output: it took nothing more once the program was told to stop");
            continue;
        }
        if (put < 0)
            throw OutputError(std::string("Cannot write standard output: ") + std::strerror(errno));
        data += put;
        size -= std::size_t(put);
    }
}

} // namespace chromaloom
