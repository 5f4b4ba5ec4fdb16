#pragma once

#include <atomic>

namespace chromaloom {

// While a capture is decoded, SIGINT, SIGTERM and SIGHUP ask the work to stop
// after the image in hand rather than end the process at once, so that a video
// written so far ends on a whole frame and is kept. The first such signal sets
// the flag and cuts short a wait on a stalled pipe (io_stop.h): the input
// ends there, an output that takes nothing more fails. Once the caller
// notices the flag, RestoreInterruptCleanup lets a second signal end the
// process at once, removing temporary files.
const std::atomic<bool>& StopOnInterrupt();
// The signal that asked to stop, or 0.
int InterruptingSignal();
void RestoreInterruptCleanup();

} // namespace chromaloom
