#include "temporary_files.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace chromaloom {

namespace {

// A place is free, being filled, or holds the name of a live file. Only
// places in the last state are read by the handler, and a name is complete
// before its place enters it.
enum : int { Free, Filling, Live };

struct Place {
    std::atomic<int> state{Free};
    char name[PATH_MAX];
};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the states without locks");

Place places[MaxLiveTemporaries];

void RemoveTemporariesAndLeave(int signal) {
    for (Place& place : places)
        if (place.state.load(std::memory_order_acquire) == Live)
            ::unlink(place.name);
    ::_exit(128 + signal);
}

} // namespace

int RegisterTemporary(const std::string& name) {
    if (name.size() >= PATH_MAX)
        return -1;
    for (int ticket = 0; ticket < MaxLiveTemporaries; ++ticket) {
        int expected = Free;
        if (!places[ticket].state.compare_exchange_strong(expected, Filling, std::memory_order_acquire))
            continue;
        std::memcpy(places[ticket].name, name.c_str(), name.size() + 1);
        places[ticket].state.store(Live, std::memory_order_release);
        return ticket;
    }
    return -1;
}

void ReleaseTemporary(int ticket) {
    if (ticket >= 0 && ticket < MaxLiveTemporaries)
        places[ticket].state.store(Free, std::memory_order_release);
}

void InstallInterruptCleanup() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = RemoveTemporariesAndLeave;
        ::sigfillset(&action.sa_mask); // a second signal waits until the first has cleaned up
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace chromaloom
