#pragma once

#include "bitmap.h"
#include "carrier.h"
#include "line_window.h"
#include "settings.h"

#include <cstdint>
#include <vector>

namespace chromaloom {

// The fast decoding of one line: the same bytes as ReferenceLineDecoder, with
// each source row mixed once and kept while the lines that need it are decoded
// in order, the filter regrouped into vertical sums and symmetric horizontal
// taps that the compiler vectorises, and the colour matrix in double precision
// with an exact fallback. One instance per thread; storage is allocated once.
class FastLineDecoder {
public:
    FastLineDecoder(const RunConstants& constants, const DecoderSettings& settings);

    // Whether the fast path reproduces the reference for these settings and
    // constants (settings within the dialog's ranges, the usual kernels).
    static bool Applies(const RunConstants& constants, const DecoderSettings& settings);

    void DecodeLine(const SourceImage& source, std::int32_t line, std::uint8_t* colourRow);

private:
    const RunConstants& constants_;
    const DecoderSettings settings_;
    double gain_;
    std::size_t width_;
    // Mixed rows, each in the slot of its row number modulo the window height.
    std::vector<std::int16_t> sinRing_, cosRing_;
    std::int32_t ringRows_[WindowRows];
    // Per-line vertical sums, filter outputs, luma and colour channels.
    std::vector<std::int32_t> work_;
};

} // namespace chromaloom
