/*
 * Allocates the buffers of both image types and turns a refused allocation into an OutOfMemory
 * that gives the image's kind, dimensions and byte count. Each type has a constructor that zeroes
 * its whole buffer and one that leaves the picture to the caller.
 */
#include "images.h"

#include "out_of_memory.h"

#include <algorithm>
#include <new>
#include <string>

namespace chromaloom {

namespace {

// Colour rows are padded to a multiple of 4 bytes.
std::size_t ColourStride(std::int32_t width) {
    // Adding 3 and clearing the two low bits rounds up: width 5 gives 15 + 3 = 18, then 16.
    return (3 * std::size_t(width) + 3) & ~std::size_t{3};
}

[[noreturn]] void RefusedImage(const char* kind, std::int32_t width, std::int32_t height, std::size_t bytes) {
    throw OutOfMemory("a " + std::to_string(width) + " x " + std::to_string(height) + " " + kind, bytes);
}

} // namespace

SourceImage::SourceImage(std::int32_t width, std::int32_t height) try
    : width_(width), height_(height), samples_(std::size_t(width) * std::size_t(height), 0) {
} catch (const std::bad_alloc&) {
    // The members are already destroyed when a constructor's handler runs, so the message is built
    // from the parameters alone.
    RefusedImage("composite image", width, height, std::size_t(width) * std::size_t(height));
}

SourceImage::SourceImage(std::int32_t width, std::int32_t height, Unfilled) try
    : width_(width), height_(height), samples_(std::size_t(width) * std::size_t(height)) {
} catch (const std::bad_alloc&) {
    RefusedImage("composite image", width, height, std::size_t(width) * std::size_t(height));
}

ColourImage::ColourImage(std::int32_t width, std::int32_t height) try
    : width_(width), height_(height), stride_(ColourStride(width)),
      pixels_(stride_ * std::size_t(height), 0) {
} catch (const std::bad_alloc&) {
    // The stride is worked out afresh, since stride_ may no longer be read here.
    RefusedImage("colour image", width, height, ColourStride(width) * std::size_t(height));
}

ColourImage::ColourImage(std::int32_t width, std::int32_t height, Unfilled) try
    : width_(width), height_(height), stride_(ColourStride(width)),
      pixels_(stride_ * std::size_t(height)) {
    const std::size_t rowBytes = 3 * std::size_t(width);
    // Width 5 leaves one byte to clear after its 15; width 4 fills its 12 exactly and skips the
    // pass.
    if (stride_ > rowBytes)
        for (std::int32_t y = 0; y < height; ++y)
            std::fill(Row(y) + rowBytes, Row(y) + stride_, std::uint8_t{0});
} catch (const std::bad_alloc&) {
    RefusedImage("colour image", width, height, ColourStride(width) * std::size_t(height));
}

} // namespace chromaloom
