#include "comb_separation.h"

#include <algorithm>
#include <cstdlib>

namespace chromaloom {

namespace {

// Blends run from 0 (all of the first) to BlendSteps (all of the second).
constexpr std::int32_t BlendSteps = 64;

// Motion in quarter codes, averaged over a carrier cycle: at or below
// StillMotion a frame comb's chroma is used whole, from MovingMotion on the
// line comb's.
constexpr std::int32_t StillMotion = 4;
constexpr std::int32_t MovingMotion = 16;

std::int32_t Blend(std::int32_t first, std::int32_t second, std::int32_t weight) {
    return static_cast<std::int32_t>(
        (std::int64_t{first} * (BlendSteps - weight) + std::int64_t{second} * weight) / BlendSteps);
}

void Widen(const std::uint8_t* row, std::int32_t width, std::int32_t* out) {
    for (std::int32_t x = 0; x < width; ++x)
        out[x] = row[x];
}

// The row times the box's length, less its box sum: the picture's slow
// changes taken out, the carrier and fine detail left.
void HighPart(const std::uint8_t* row, std::int32_t width, std::int32_t period, std::int32_t* wide,
              std::int32_t* out) {
    Widen(row, width, wide);
    BoxSum(wide, width, period, out);
    for (std::int32_t x = 0; x < width; ++x)
        out[x] = period * wide[x] - out[x];
}

// Two boxes of one and one more carrier cycle: their nulls either side of the
// carrier leave well under a hundredth of it, whatever the sampling rate.
void LowPart(const std::uint8_t* row, std::int32_t width, std::int32_t period, std::int32_t* wide,
             std::int32_t* out) {
    Widen(row, width, out);
    BoxSum(out, width, period + 1, wide);
    BoxSum(wide, width, period, out);
}

} // namespace

void BoxSum(const std::int32_t* in, std::int32_t width, std::int32_t length, std::int32_t* out) {
    const std::int32_t lead = length / 2;
    const auto at = [&](std::int32_t j) { return in[std::clamp(j, 0, width - 1)]; };
    std::int32_t sum = 0;
    for (std::int32_t j = -lead; j < length - lead; ++j)
        sum += at(j);
    out[0] = sum;
    // Where the box lies inside the row, no end is repeated.
    const std::int32_t inFrom = std::min(std::max(1, lead + 1), width);
    const std::int32_t inEnd = std::max(inFrom, std::min(width, width - length + lead + 1));
    std::int32_t x = 1;
    for (; x < inFrom; ++x)
        out[x] = sum += at(x - lead + length - 1) - at(x - lead - 1);
    for (; x < inEnd; ++x)
        out[x] = sum += in[x - lead + length - 1] - in[x - lead - 1];
    for (; x < width; ++x)
        out[x] = sum += at(x - lead + length - 1) - at(x - lead - 1);
}

CombSeparator::CombSeparator(std::int32_t lineWidth, std::int32_t carrierPeriod)
    : width_(lineWidth), period_(std::max(carrierPeriod, 2)) {
    for (auto* v : {&a_, &b_, &c_, &d_, &e_, &f_, &moving_})
        v->assign(static_cast<std::size_t>(std::max(lineWidth, 1)), 0);
    for (auto& v : high_)
        v.assign(static_cast<std::size_t>(std::max(lineWidth, 1)), 0);
}

const std::int32_t* CombSeparator::HighOf(const std::uint8_t* row, const std::uint8_t* keep0,
                                          const std::uint8_t* keep1) {
    for (int i = 0; i < HighRows; ++i)
        if (highRow_[i] == row)
            return high_[i].data();
    while (highRow_[nextHigh_] && (highRow_[nextHigh_] == keep0 || highRow_[nextHigh_] == keep1))
        nextHigh_ = (nextHigh_ + 1) % HighRows;
    const int slot = nextHigh_;
    nextHigh_ = (nextHigh_ + 1) % HighRows;
    highRow_[slot] = row;
    HighPart(row, width_, period_, e_.data(), high_[slot].data());
    return high_[slot].data();
}

void CombSeparator::CarrierBand(const std::int32_t* chroma2, std::int32_t* band) {
    const std::int32_t w = width_, p = period_;
    BoxSum(chroma2, w, p + 1, e_.data());
    BoxSum(e_.data(), w, p, f_.data());
    const std::int32_t scale = p * (p + 1);
    if (!framed_) {
        for (std::int32_t x = 0; x < w; ++x)
            band[x] = chroma2[x] - f_[std::size_t(x)] / scale;
        return;
    }
    for (std::int32_t x = 0; x < w; ++x) {
        const auto at = std::size_t(x);
        band[x] = chroma2[x] - static_cast<std::int32_t>(std::int64_t{f_[at]} * moving_[at] / (scale * BlendSteps));
    }
}

void CombSeparator::Separate(const CombRows& rows, Separation separation, std::int32_t* chroma2) {
    framed_ = separation == Separation::FrameComb && rows.Back;
    if (framed_)
        FrameComb(rows, chroma2);
    else
        LineComb(rows, chroma2);
}

// Where a neighbour two lines away carries the same picture, the line and it
// add to no carrier: the mismatch of each side is what their sum keeps of the
// carrier band. Each side is weighted by the other's mismatch, so a side that
// matches wins and two that match equally are averaged. Where both sides
// mismatch by more than the line's own carrier band, and the two neighbours
// differ from each other as much, the picture changes vertically: the chroma is
// taken from the line alone, its slow changes removed.
void CombSeparator::LineComb(const CombRows& rows, std::int32_t* chroma2) {
    const std::int32_t w = width_, p = period_;
    const std::int32_t* line = HighOf(rows.Line, rows.Above, rows.Below);
    const std::int32_t* above = HighOf(rows.Above, rows.Line, rows.Below);
    const std::int32_t* below = HighOf(rows.Below, rows.Line, rows.Above);
    std::int32_t *up = a_.data(), *down = b_.data(), *outer = c_.data(), *own = d_.data(), *t = e_.data();
    for (std::int32_t x = 0; x < w; ++x)
        t[x] = std::abs(line[x] + above[x]);
    BoxSum(t, w, p, up);
    for (std::int32_t x = 0; x < w; ++x)
        t[x] = std::abs(line[x] + below[x]);
    BoxSum(t, w, p, down);
    for (std::int32_t x = 0; x < w; ++x)
        t[x] = std::abs(above[x] - below[x]);
    BoxSum(t, w, p, outer);
    for (std::int32_t x = 0; x < w; ++x)
        t[x] = std::abs(line[x]);
    BoxSum(t, w, p, own);

    for (std::int32_t x = 0; x < w; ++x) {
        const std::int32_t fromAbove = rows.Line[x] - rows.Above[x];
        const std::int32_t fromBelow = rows.Line[x] - rows.Below[x];
        const std::int64_t mismatch = std::int64_t{up[x]} + down[x];
        const std::int32_t vertical =
            mismatch == 0 ? (fromAbove + fromBelow) / 2
                          : static_cast<std::int32_t>((std::int64_t{down[x]} * fromAbove +
                                                       std::int64_t{up[x]} * fromBelow) / mismatch);
        const std::int32_t across = 2 * line[x] / p;
        const std::int32_t change = std::min({up[x], down[x], outer[x]});
        const std::int32_t neither = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            std::int64_t{change - own[x]} * BlendSteps / (own[x] + p), 0, BlendSteps));
        chroma2[x] = Blend(vertical, across, neither);
    }
}

// Over a still picture the line and the same line an inverted image back
// differ by twice the chroma alone. Motion shows as a change of the picture
// without its carrier between the two, or, where the image twice as far back
// is at hand, as any change from it, carrier and all; past MovingMotion the
// line comb takes over, blended in between.
void CombSeparator::FrameComb(const CombRows& rows, std::int32_t* chroma2) {
    const std::int32_t w = width_, p = period_;
    std::int32_t *now = a_.data(), *then = b_.data(), *t = e_.data(), *slow = c_.data(), *twice = d_.data();
    std::int32_t* moving = moving_.data();
    LowPart(rows.Line, w, p, t, now);
    LowPart(rows.Back, w, p, t, then);
    for (std::int32_t x = 0; x < w; ++x)
        t[x] = std::abs(now[x] - then[x]);
    BoxSum(t, w, p, slow);
    const std::int32_t slowScale = p * p * (p + 1);
    if (rows.BackTwice) {
        for (std::int32_t x = 0; x < w; ++x)
            t[x] = std::abs(rows.Line[x] - rows.BackTwice[x]);
        BoxSum(t, w, p, twice);
    }
    bool anyMoving = false;
    for (std::int32_t x = 0; x < w; ++x) {
        std::int32_t motion = 4 * slow[x] / slowScale;
        if (rows.BackTwice)
            motion = std::max(motion, 4 * twice[x] / p);
        moving[x] = std::clamp((motion - StillMotion) * BlendSteps / (MovingMotion - StillMotion), 0, BlendSteps);
        anyMoving = anyMoving || moving[x] > 0;
    }
    // A line still throughout needs no line comb.
    if (anyMoving)
        LineComb(rows, chroma2);
    for (std::int32_t x = 0; x < w; ++x) {
        const std::int32_t still = rows.Line[x] - rows.Back[x];
        chroma2[x] = moving[x] == 0 ? still : Blend(still, chroma2[x], moving[x]);
    }
}

} // namespace chromaloom
