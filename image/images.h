#pragma once

#include "row_check.h"
#include "unfilled_buffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace chromaloom {

// Told how much of a long load or save is done: a fraction from 0 to 1 that
// only rises. Flushing a saved file to disk is the last step before 1.
using WorkProgress = std::function<void(double done)>;

// Asks an image's constructor to leave its picture unwritten, for a caller
// that writes every sample or pixel before anything reads it.
struct Unfilled {};

// The sampled composite signal: one byte per sample, row 0 is the top line.
class SourceImage {
public:
    SourceImage() = default;
    SourceImage(std::int32_t width, std::int32_t height); // all samples 0
    SourceImage(std::int32_t width, std::int32_t height, Unfilled);

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    const std::uint8_t* Row(std::int32_t y) const {
        CheckRow(y, height_);
        return samples_.data() + std::size_t(y) * std::size_t(width_);
    }
    std::uint8_t* Row(std::int32_t y) {
        CheckRow(y, height_);
        return samples_.data() + std::size_t(y) * std::size_t(width_);
    }

private:
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    UnfilledBytes samples_;
};

// The decoded picture: blue, green, red per pixel, row 0 at the top. Rows are
// padded to a multiple of 4 bytes so that a view can wrap the buffer as it is.
class ColourImage {
public:
    ColourImage() = default;
    ColourImage(std::int32_t width, std::int32_t height); // all pixels 0
    ColourImage(std::int32_t width, std::int32_t height, Unfilled); // only the rows' padding 0

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    std::size_t Stride() const { return stride_; }
    const std::uint8_t* Row(std::int32_t y) const {
        CheckRow(y, height_);
        return pixels_.data() + std::size_t(y) * stride_;
    }
    std::uint8_t* Row(std::int32_t y) {
        CheckRow(y, height_);
        return pixels_.data() + std::size_t(y) * stride_;
    }
    const std::uint8_t* Bits() const { return pixels_.data(); }

private:
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::size_t stride_ = 0;
    UnfilledBytes pixels_;
};

} // namespace chromaloom
