#pragma once

#include "byte_sink.h"

#include <cstdint>
#include <string>
#include <vector>

namespace chromaloom::testing {

// Keeps what is written, and whether it was committed.
struct MemorySink : ByteSink {
    std::string bytes;
    bool committed = false;

    void Write(std::span<const std::uint8_t> data) override { bytes.append(data.begin(), data.end()); }
    void Commit() override { committed = true; }
};

} // namespace chromaloom::testing
