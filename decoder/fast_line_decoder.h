#pragma once

#include "images.h"
#include "burst_lock.h"
#include "fast_chroma_filter.h"
#include "fast_colour.h"
#include "fast_luma_colour.h"
#include "fast_mixing.h"
#include "line_rows.h"
#include "line_window.h"
#include "run_constants.h"
#include "settings.h"
#include "standard_colour.h"

#include <cstdint>
#include <vector>

namespace chromaloom {

// The fast decoding of one line: the same bytes as ReferenceLineDecoder, with
// each source row mixed once and kept while the lines that need it are decoded
// in order, the filter's horizontal taps applied once per row as 16-bit
// multiply-adds (the row's tap outputs), and the rest of the line in one vector pass: the rows
// combined by sums and differences, the divisions by multiplying, the
// colour matrix in single precision with an exact fallback. One instance per
// thread; storage is allocated once per run.
inline constexpr std::int32_t MaxFastLineWidth = 1 << 20;

class FastLineDecoder {
public:
    FastLineDecoder(const RunConstants& constants, const DecoderSettings& settings,
                    ColourStage colour = ColourStage::Exact);

    // Whether the fast path reproduces the reference for these settings and
    // constants (settings within the dialog's ranges, the usual kernels,
    // lines of up to MaxFastLineWidth samples).
    static bool Applies(const RunConstants& constants, const DecoderSettings& settings);

    void DecodeLine(const SourceImage& source, std::int32_t line, std::uint8_t* colourRow);

private:
    std::int32_t* TapOutput(int phase, std::size_t slot, int kernelRow);
    void RedoExactly(const LineSources& in, const LineScales& scales, const BurstReference& burst, std::int32_t x,
                     std::uint8_t* colourRow) const;
    void TapFoldingRow(int phase, std::size_t slot, bool lifted); // the row in foldingRow_
    void ComputeLiftTaps(int phase);

    const RunConstants& constants_;
    const DecoderSettings settings_;
    float gain_;
    std::size_t width_;
    std::size_t padded_; // a line plus room for whole vectors past its end
    FastMatrix matrix_;
    ColourStage colour_;
    StandardMatrix standard_;
    std::int32_t levelEnd_; // the blanking window, from BurstStart
    std::int32_t group_;    // pixels the colour pass handles at once
    // Rows read at the decoded positions start a cache line at the first of
    // them; rows read from position 0 at position 0.
    // The carrier interleaved (sine, then cosine of each position), for luma.
    LineRows<std::int16_t> carrierSinCos_;
    // Per phase, in folding layout: the carrier, and the level times the
    // carrier that each row is lifted by. Per phase, by position: what the
    // lift's tap outputs add to the even rows of a line and to the trap.
    LineRows<std::int16_t> foldingTables_;
    LineRows<std::int16_t> foldingLifts_;
    LineRows<std::int32_t> evenLift_;
    LineRows<std::int32_t> trapLift_;
    // The tap outputs of the lifted rows (sine, then cosine) and each row's
    // sum over the burst window, in the slot of their row number modulo the
    // window height; the source row each holds.
    LineRows<std::int32_t> taps_;
    std::int64_t rowLevels_[WindowRows];
    std::int32_t ringRows_[WindowRows];
    LineRows<std::int16_t> foldingRow_; // one lifted row in folding layout, per phase, zeros past its end
    LiftedMixBuffers mixBuffers_;
    // The end of the decoded line's samples, zeros past it, and the first
    // positions of its pixels that need the exact colour matrix.
    LineRows<std::uint8_t> samples_;
    std::vector<std::int32_t> doubtful_;
};

} // namespace chromaloom
