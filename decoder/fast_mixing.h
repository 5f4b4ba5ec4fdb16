#pragma once

#include <cstdint>

namespace chromaloom {

// Where one source row is mixed to: per phase (sine, cosine) the carrier
// table and the lift, read in folding layout (see fast_chroma_filter.h), and
// the output row, written in it.
struct LiftedMixBuffers {
    const std::int16_t* tables[2];
    const std::int16_t* lifts[2];
    std::int16_t* out[2];
};

// A source row times each phase of the carrier less its lift, in folding
// layout. Writes positions 0 to width - 1 of both outputs, the last position
// with a zero beside it, and may write whole vectors past them: the tables
// must hold zeros there, and so then do the outputs.
void MixLinesLifted(const std::uint8_t* samples, const LiftedMixBuffers& buffers, std::int32_t width);

} // namespace chromaloom
