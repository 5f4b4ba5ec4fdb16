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
// in order, the filter's horizontal taps applied once per row as 16-bit
// multiply-adds and its lines combined by sums and differences, and the colour
// matrix in double precision with an exact fallback. One instance per thread;
// storage is allocated once per run.
class FastLineDecoder {
public:
    FastLineDecoder(const RunConstants& constants, const DecoderSettings& settings);

    // Whether the fast path reproduces the reference for these settings and
    // constants (settings within the dialog's ranges, the usual kernels).
    static bool Applies(const RunConstants& constants, const DecoderSettings& settings);

    void DecodeLine(const SourceImage& source, std::int32_t line, std::uint8_t* colourRow);

private:
    enum SumArray { OutA, OutB, OutC, OutD, OutTrapSin, OutTrapCos, Luma, Arrays };

    std::int16_t* Mixed(int phase, std::size_t slot);
    std::int32_t* Weighted(int phase, std::size_t slot, int weighting);
    std::int32_t* Sums(int array);
    void WeighPairs(int phase, std::size_t slot); // the row in pairs_

    void WeighLift(int phase);

    const RunConstants& constants_;
    const DecoderSettings settings_;
    double gain_;
    std::size_t width_;
    std::size_t padded_; // a line plus room for whole vectors past its end
    // Per phase, in pair layout: the carrier, and the level times the carrier
    // that each row is lifted by. Per phase, by position: what the lift's
    // weighting adds to the even rows of a line and to the trap.
    std::vector<std::int16_t> tablePairs_;
    std::vector<std::int16_t> liftPairs_;
    std::vector<std::int32_t> evenLift_;
    std::vector<std::int32_t> trapLift_;
    // Mixed rows (sine, then cosine; the burst window only) and the weightings
    // of the lifted rows, in the slot of their row number modulo the window
    // height; the source row each holds.
    std::vector<std::int16_t> mixed_;
    std::vector<std::int32_t> weights_;
    std::int32_t ringRows_[WindowRows];
    std::vector<std::int16_t> pairs_; // one lifted row, zeros past its end
    // Per-line filter outputs and luma.
    std::vector<std::int32_t> sums_;
};

} // namespace chromaloom
