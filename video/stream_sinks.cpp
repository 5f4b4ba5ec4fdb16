#include "stream_sinks.h"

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
    // A refusal (a lower limit set by the administrator) leaves the pipe as it was.
    if (::fstat(STDOUT_FILENO, &status) == 0 && S_ISFIFO(status.st_mode))
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, PipeBytes);
}

void StandardOutputSink::Write(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        const ssize_t put = ::write(STDOUT_FILENO, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            throw OutputError(std::string("Cannot write standard output: ") + std::strerror(errno));
        data += put;
        size -= std::size_t(put);
    }
}

} // namespace chromaloom
