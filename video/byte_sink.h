#pragma once

#include <cstdint>
#include <span>

namespace chromaloom {

// Where a stream of bytes goes: a file, a pipe, a device, or memory.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Throws with a message naming the destination when it cannot be written.
    virtual void Write(std::span<const std::uint8_t> bytes) = 0;
    // Completes the destination: a file written through a temporary copy takes its place.
    virtual void Commit() = 0;
};

} // namespace chromaloom
