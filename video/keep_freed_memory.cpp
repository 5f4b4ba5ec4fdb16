/*
 * Passes malloc tuning values to mallopt, which apply to the whole process.
 */
#include "keep_freed_memory.h"

#include <malloc.h>

namespace chromaloom {

void KeepFreedMemory() {
    constexpr int Large = 1 << 30;
    mallopt(M_MMAP_THRESHOLD, Large);
    mallopt(M_TRIM_THRESHOLD, Large);
    mallopt(M_TOP_PAD, 64 << 20);
}

} // namespace chromaloom
