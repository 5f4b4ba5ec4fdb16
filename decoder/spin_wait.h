#pragma once

#include <chrono>

namespace chromaloom {

// Polls ready until it holds or `limit` has passed.
// Waking a thread blocked on a condition takes tens of microseconds on some
// systems, more than a decoding thread usually waits for the others; a
// thread that polls a little before it blocks answers at once.
template <class Ready>
void SpinFor(std::chrono::microseconds limit, Ready ready) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until)
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause(); // leaves the core's other thread the pipeline meanwhile
#endif
    }
}

// How long a decoding thread polls before it blocks.
inline constexpr std::chrono::microseconds DecodeSpin{200};

} // namespace chromaloom
