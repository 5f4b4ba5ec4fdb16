#include "bmp_writer.h"

#include "output_file.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace chromaloom {

using namespace bmp;

namespace {

// The file and information headers of an uncompressed file, rows stored
// bottom-up, each padded to 4 bytes, after a palette of `colours` entries.
struct BmpHeaders {
    std::array<std::uint8_t, FileHeaderSize + InfoHeaderSize> bytes{};
    std::size_t dataOffset = 0; // where the rows start, after the palette
    std::size_t fileSize = 0;
};

// `units` names what the picture holds, for the message of one too large to store.
BmpHeaders MakeHeaders(std::int32_t width, std::int32_t height, std::uint32_t bitCount, std::size_t stride,
                       std::uint32_t colours, const char* units) {
    BmpHeaders headers;
    headers.dataOffset = headers.bytes.size() + 4 * std::size_t(colours);
    const std::uint64_t pixelBytes = std::uint64_t(stride) * std::uint64_t(height);
    if (headers.dataOffset + pixelBytes > UINT32_MAX)
        Fail("Picture of " + std::to_string(width) + " x " + std::to_string(height) + " " + units +
             " is too large for a bitmap file");
    headers.fileSize = std::size_t(headers.dataOffset + pixelBytes);

    std::uint8_t* out = headers.bytes.data();
    out[0] = 'B';
    out[1] = 'M';
    PutU32(out + 2, std::uint32_t(headers.fileSize));
    PutU32(out + 10, std::uint32_t(headers.dataOffset));
    PutU32(out + 14, InfoHeaderSize);
    PutU32(out + 18, std::uint32_t(width));
    PutU32(out + 22, std::uint32_t(height)); // positive: rows stored bottom-up
    PutU16(out + 26, 1);
    PutU16(out + 28, bitCount);
    PutU32(out + 30, CompressionRgb);
    PutU32(out + 34, std::uint32_t(pixelBytes));
    // Reserved words and resolution stay 0, as do the important colours (all are).
    PutU32(out + 46, colours);
    return headers;
}

BmpHeaders MakeBmp24Headers(const ColourImage& image) {
    return MakeHeaders(image.Width(), image.Height(), 24, image.Stride(), 0, "pixels");
}

// Stores `rows` picture rows in the file's bottom-up order, picture row `first`
// first, then `first` - 1 and so on, one stride apart. `out` comes zeroed, so
// the padding after each row's pixels stays 0.
void CopyRowsBottomUp(const ColourImage& image, std::int32_t first, std::int32_t rows, std::uint8_t* out) {
    const std::size_t rowBytes = 3 * std::size_t(image.Width());
    for (std::int32_t i = 0; i < rows; ++i, out += image.Stride())
        std::memcpy(out, image.Row(first - i), rowBytes);
}

} // namespace

std::vector<std::uint8_t> EncodeBmp24(const ColourImage& image) {
    const BmpHeaders headers = MakeBmp24Headers(image);
    std::vector<std::uint8_t> file(headers.fileSize);
    std::copy(headers.bytes.begin(), headers.bytes.end(), file.begin());
    CopyRowsBottomUp(image, image.Height() - 1, image.Height(), file.data() + headers.dataOffset);
    return file;
}

void SaveBmp24(const ColourImage& image, const std::string& path, const WorkProgress& progress) {
    const BmpHeaders headers = MakeBmp24Headers(image);
    try {
        OutputFile file(path);
        file.Write(headers.bytes);
        // The rows go out a block at a time, so that a large picture is not
        // held twice in memory.
        constexpr std::size_t BlockBytes = std::size_t{64} << 10;
        const std::size_t stride = image.Stride();
        const auto rowsPerBlock =
            std::int32_t(std::clamp<std::size_t>(BlockBytes / std::max<std::size_t>(stride, 1), 1, INT32_MAX));
        std::vector<std::uint8_t> block;
        for (std::int32_t first = image.Height() - 1; first >= 0; first -= rowsPerBlock) {
            const std::int32_t rows = std::min(rowsPerBlock, first + 1);
            block.assign(stride * std::size_t(rows), 0);
            CopyRowsBottomUp(image, first, rows, block.data());
            file.Write(block);
            if (progress)
                progress(double(image.Height() - first + rows - 1) / double(image.Height() + 1));
        }
        file.Commit();
        if (progress)
            progress(1);
    } catch (const OutputError& error) {
        throw BitmapError(error.what());
    }
}

std::vector<std::uint8_t> EncodeBmp8(const SourceImage& image) {
    const std::size_t stride = (std::size_t(image.Width()) + 3) & ~std::size_t{3};
    const BmpHeaders headers = MakeHeaders(image.Width(), image.Height(), 8, stride, 256, "samples");
    std::vector<std::uint8_t> file(headers.fileSize);
    std::copy(headers.bytes.begin(), headers.bytes.end(), file.begin());
    // The grey palette: entry i is blue, green and red at i.
    for (std::uint32_t i = 0; i < 256; ++i)
        PutU32(file.data() + headers.bytes.size() + 4 * i, i * 0x010101u);
    std::uint8_t* out = file.data() + headers.dataOffset;
    for (std::int32_t y = image.Height() - 1; y >= 0; --y, out += stride)
        std::memcpy(out, image.Row(y), std::size_t(image.Width()));
    return file;
}

void SaveBmp8(const SourceImage& image, const std::string& path) {
    WriteWholeFile(path, EncodeBmp8(image));
}

} // namespace chromaloom
