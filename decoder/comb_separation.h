#pragma once

#include "separation.h"

#include <cstdint>
#include <vector>

namespace chromaloom {

// The rows a comb compares with the decoded line. Above and Below are two
// lines away in the same image, where the carrier is inverted. Back is the
// same row InvertedImagesBack images earlier (inverted again), BackTwice
// twice as far (in phase); either is null where that image is not at hand.
struct CombRows {
    const std::uint8_t* Line = nullptr;
    const std::uint8_t* Above = nullptr;
    const std::uint8_t* Below = nullptr;
    const std::uint8_t* Back = nullptr;
    const std::uint8_t* BackTwice = nullptr;
};

// Splits the chroma from one line, per sample position, in half codes: twice
// the chroma the comb finds, before any band-limiting. Integer arithmetic
// only; the working rows are kept between lines of one image.
class CombSeparator {
public:
    // `carrierPeriod`: the samples in one cycle of the subcarrier, rounded;
    // the boxes that take the carrier out of the picture span it.
    CombSeparator(std::int32_t lineWidth, std::int32_t carrierPeriod);

    // Writes lineWidth values of twice the chroma. A frame comb without its
    // Back row is a line comb.
    void Separate(const CombRows& rows, Separation separation, std::int32_t* chroma2);

    // What of twice the chroma (as the last Separate gave it) lies in the
    // carrier's band: the slow part, a line comb's vertical change of the
    // picture, taken off as far as the line comb was used. A frame comb's
    // chroma over a still picture is the carrier alone and kept whole,
    // colour edges and all.
    void CarrierBand(const std::int32_t* chroma2, std::int32_t* band);

private:
    void LineComb(const CombRows& rows, std::int32_t* chroma2);
    void FrameComb(const CombRows& rows, std::int32_t* chroma2);
    // The row's carrier and fine detail (HighPart), worked out once for the
    // lines two above and below that read it too: a separator serves one
    // image's lines, whose rows lie apart.
    // The slot it takes holds neither of the rows `keep`.
    const std::int32_t* HighOf(const std::uint8_t* row, const std::uint8_t* keep0, const std::uint8_t* keep1);

    std::int32_t width_, period_;
    static constexpr int HighRows = 6;
    const std::uint8_t* highRow_[HighRows] = {};
    std::vector<std::int32_t> high_[HighRows];
    int nextHigh_ = 0;
    // Working rows, each lineWidth long.
    std::vector<std::int32_t> a_, b_, c_, d_, e_, f_;
    // How far each position took the line comb, 0 to 64, where the last
    // Separate was a frame comb's.
    std::vector<std::int32_t> moving_;
    bool framed_ = false;
};

// The sum of `length` values of `in` around each position (from
// x - length / 2), the row's ends repeated beyond it.
void BoxSum(const std::int32_t* in, std::int32_t width, std::int32_t length, std::int32_t* out);

} // namespace chromaloom
