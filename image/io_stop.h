#pragma once

namespace chromaloom {

// Waits for a pipe or device that a request to stop cuts short, so that a
// program told to stop while its input or output is stalled (a writer that
// pauses, a reader that stops reading) does not wait on it.
//
// EnableIoStop prepares the wake-up (once, before the handler that calls
// RequestIoStop is installed); RequestIoStop may be called from a signal
// handler. Without EnableIoStop the waits wait until the file is ready.
void EnableIoStop();
void RequestIoStop();

// Waits up to `ms` milliseconds; true when a stop is requested by then.
bool StopWithin(int ms);

// Waits until `fd` can be read without blocking (data, its end, or an
// error); false when a stop was requested first.
bool WaitToRead(int fd);
// Waits until `fd` takes more bytes; after a stop request it waits no more
// than a short grace (a reader that still reads takes the frame in hand), then
// gives false.
bool WaitToWrite(int fd);

} // namespace chromaloom
