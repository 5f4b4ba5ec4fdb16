/*
 * Interleaves the rows of two fields into a frame of twice the height.
 */
#include "woven_frame.h"

#include <cstring>

chromaloom::ColourImage WovenFrame(const chromaloom::ColourImage& first, const chromaloom::ColourImage* second) {
    // Can start unfilled because the loop writes every row: field row r fills frame rows 2r and 2r
    // + 1.
    chromaloom::ColourImage frame(first.Width(), 2 * first.Height(), chromaloom::Unfilled{});
    const std::size_t rowBytes = 3 * std::size_t(first.Width());
    for (std::int32_t row = 0; row < first.Height(); ++row) {
        std::memcpy(frame.Row(2 * row), first.Row(row), rowBytes);
        std::memcpy(frame.Row(2 * row + 1), (second != nullptr ? *second : first).Row(row), rowBytes);
    }
    return frame;
}
