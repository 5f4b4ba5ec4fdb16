#include "io_stop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace chromaloom {

namespace {

// A pipe whose read end becomes readable, and stays so, once a stop is
// requested: every wait, now or later, sees it. -1 until enabled.
std::atomic<int> wakeRead{-1}, wakeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

// How long a write may still wait once a stop is requested.
constexpr int WriteGraceMs = 50;

// Waits for `fd` to be ready for `events`, or for the wake-up; false when woken first.
bool Wait(int fd, short events) {
    pollfd watched[2] = {{fd, events, 0}, {wakeRead.load(), POLLIN, 0}};
    const nfds_t count = watched[1].fd >= 0 ? 2 : 1;
    for (;;) {
        const int ready = ::poll(watched, count, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // On a failure the read or write that follows tells what is wrong.
        return ready < 0 || watched[0].revents != 0;
    }
}

bool StopRequested() {
    const int fd = wakeRead.load();
    if (fd < 0)
        return false;
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, 0) > 0;
}

} // namespace

void EnableIoStop() {
    if (wakeRead.load() >= 0)
        return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    wakeWrite.store(ends[1]);
    wakeRead.store(ends[0]);
}

void RequestIoStop() {
    const int fd = wakeWrite.load();
    const int saved = errno;
    // One byte is enough, and a full pipe has one already.
    const ssize_t written = fd >= 0 ? ::write(fd, "", 1) : 0;
    static_cast<void>(written);
    errno = saved;
}

bool StopWithin(int ms) {
    const int fd = wakeRead.load();
    if (fd < 0) {
        ::usleep(useconds_t(ms) * 1000);
        return false;
    }
    pollfd watched{fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&watched, 1, ms);
        if (!(ready < 0 && errno == EINTR))
            return ready > 0;
    }
}

bool WaitToRead(int fd) {
    return Wait(fd, POLLIN);
}

bool WaitToWrite(int fd) {
    if (!StopRequested() && Wait(fd, POLLOUT))
        return true;
    pollfd watched{fd, POLLOUT, 0};
    for (;;) {
        const int ready = ::poll(&watched, 1, WriteGraceMs);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready != 0;
    }
}

} // namespace chromaloom
