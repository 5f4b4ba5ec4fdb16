#include "stream_sinks.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace chromaloom {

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
