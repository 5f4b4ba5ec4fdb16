/*
 * Turns interrupting signals into lock-free atomics that the handler sets and ordinary code reads;
 * the I/O stop is enabled before any handler is installed, because the handler itself requests it.
 */
#include "stop_on_interrupt.h"

#include "io_stop.h"
#include "temporary_files.h"

#include <csignal>

namespace chromaloom {

namespace {

std::atomic<bool> stopRequested{false};
std::atomic<int> stopSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");

extern "C" void RequestStop(int signal) {
    int none = 0;
    // Only the first signal is kept, since a later one no longer finds 0. It is stored before the
    // flag, so whoever sees the flag also finds the number.
    stopSignal.compare_exchange_strong(none, signal);
    stopRequested = true;
    RequestIoStop();
}

} // namespace

const std::atomic<bool>& StopOnInterrupt() {
    EnableIoStop();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        // A signal the process was started with ignored (nohup, a background job) stays ignored.
        if (current.sa_handler == SIG_IGN)
            continue;
        struct sigaction stop {};
        stop.sa_handler = RequestStop;
        sigemptyset(&stop.sa_mask);
        stop.sa_flags = SA_RESTART;
        sigaction(signal, &stop, nullptr);
    }
    return stopRequested;
}

int InterruptingSignal() {
    return stopSignal;
}

void RestoreInterruptCleanup() {
    InstallInterruptCleanup();
}

} // namespace chromaloom
