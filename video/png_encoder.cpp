#include "png_encoder.h"

#include <png.h>

#include <csetjmp>
#include <new>
#include <stdexcept>
#include <string>

namespace chromaloom {

namespace {

void Append(png_structp png, png_bytep data, png_size_t size) {
    auto& file = *static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bool grown = true;
    try {
        file.insert(file.end(), data, data + size);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown)
        png_error(png, "out of memory");
}

void Flush(png_structp) {}

// libpng reports errors by jumping back to the setjmp below, so the frames it
// jumps over hold nothing that needs destroying: the caller owns the vector
// and the row pointers, and png_destroy_write_struct releases the rest.
bool EncodeRows(const ColourImage& image, std::vector<std::uint8_t>& file, std::vector<png_bytep>& rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &file, Append, Flush);
    // Fast filtering and compression: a field is written in a few
    // milliseconds and still takes well under half the BMP's size.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(image.Width()), png_uint_32(image.Height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::vector<std::uint8_t> EncodePng24(const ColourImage& image) {
    std::vector<std::uint8_t> file;
    std::vector<png_bytep> rows(std::size_t(image.Height()));
    for (std::int32_t y = 0; y < image.Height(); ++y)
        rows[std::size_t(y)] = const_cast<png_bytep>(image.Row(y));
    if (!EncodeRows(image, file, rows))
        throw std::runtime_error("Cannot encode a " + std::to_string(image.Width()) + " x " +
                                 std::to_string(image.Height()) + " picture as PNG");
    return file;
}

} // namespace chromaloom
