#pragma once

namespace chromaloom {

// Asks the allocator to keep memory that is freed for the next allocation
// rather than hand it back to the system. A capture's run allocates and frees
// buffers of megabytes for every segment and image; memory handed back comes
// back as fresh pages whose first touch (a page fault each 4 KiB) costs more
// than the work done in them. Peak memory grows by about a segment's buffers.
void KeepFreedMemory();

} // namespace chromaloom
