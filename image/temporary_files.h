#pragma once

#include <string>

namespace chromaloom {

// The names of temporary files this process is writing, kept where a signal
// handler can read them without allocating or locking.
//
// RegisterTemporary returns a ticket for ReleaseTemporary, or -1 when every
// place is taken. Release a name only after the file has been renamed or
// removed: until then an interruption removes it.
int RegisterTemporary(const std::string& name);
void ReleaseTemporary(int ticket);

// At most this many temporary files are registered at once.
inline constexpr int MaxLiveTemporaries = 64;

// On SIGINT, SIGTERM or SIGHUP: removes every registered temporary file and
// leaves with status 128 + the signal's number (130 for Ctrl+C, 143 for
// SIGTERM). Signals the process was started with ignored stay ignored.
// Programs call this once at start; the library never installs it itself.
void InstallInterruptCleanup();

} // namespace chromaloom
