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

// Polls `fd` for `events` and the wake-up; gives the fd's readiness, or -1 when woken first.
int Wait(int fd, short events, int timeoutMs) {
    pollfd watched[2] = {{fd, events, 0}, {wakeRead.load(), POLLIN, 0}};
    const nfds_t count = watched[1].fd >= 0 ? 2 : 1;
    for (;;) {
        const int ready = ::poll(watched, count, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return 1; // the read or write that follows tells what is wrong
        if (watched[0].revents != 0)
            return 1;
        return ready == 0 ? 0 : -1;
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

bool WaitToRead(int fd) {
    return Wait(fd, POLLIN, -1) > 0;
}

bool WaitToWrite(int fd) {
    if (!StopRequested() && Wait(fd, POLLOUT, -1) > 0)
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
