#include "bmp_writer.h"

#include "output_file.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace chromaloom {

using namespace bmp;

namespace {

struct Bmp24Header {
    std::array<std::uint8_t, FileHeaderSize + InfoHeaderSize> bytes{};
    std::size_t fileSize = 0;
};

Bmp24Header MakeBmp24Header(const ColourImage& image) {
    Bmp24Header header;
    const std::uint64_t pixelBytes = std::uint64_t(image.Stride()) * std::uint64_t(image.Height());
    if (header.bytes.size() + pixelBytes > UINT32_MAX)
        Fail("Picture of " + std::to_string(image.Width()) + " x " + std::to_string(image.Height()) +
             " pixels is too large for a bitmap file");
    header.fileSize = std::size_t(header.bytes.size() + pixelBytes);

    std::uint8_t* out = header.bytes.data();
    out[0] = 'B';
    out[1] = 'M';
    PutU32(out + 2, std::uint32_t(header.fileSize));
    PutU32(out + 10, std::uint32_t(header.bytes.size()));
    PutU32(out + 14, InfoHeaderSize);
    PutU32(out + 18, std::uint32_t(image.Width()));
    PutU32(out + 22, std::uint32_t(image.Height())); // positive: rows stored bottom-up
    PutU16(out + 26, 1);
    PutU16(out + 28, 24);
    PutU32(out + 30, CompressionRgb);
    PutU32(out + 34, std::uint32_t(pixelBytes));
    // Reserved words, resolution, colours used and important colours stay 0.
    return header;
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
    const Bmp24Header header = MakeBmp24Header(image);
    std::vector<std::uint8_t> file(header.fileSize);
    std::copy(header.bytes.begin(), header.bytes.end(), file.begin());
    CopyRowsBottomUp(image, image.Height() - 1, image.Height(), file.data() + header.bytes.size());
    return file;
}

void SaveBmp24(const ColourImage& image, const std::string& path, const WorkProgress& progress) {
    const Bmp24Header header = MakeBmp24Header(image);
    try {
        OutputFile file(path);
        file.Write(header.bytes);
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
    constexpr std::size_t PaletteBytes = 256 * 4;
    constexpr std::size_t HeadersBytes = FileHeaderSize + InfoHeaderSize + PaletteBytes;
    const std::size_t stride = (std::size_t(image.Width()) + 3) & ~std::size_t{3};
    const std::uint64_t pixelBytes = std::uint64_t(stride) * std::uint64_t(image.Height());
    if (HeadersBytes + pixelBytes > UINT32_MAX)
        Fail("Picture of " + std::to_string(image.Width()) + " x " + std::to_string(image.Height()) +
             " samples is too large for a bitmap file");
    std::vector<std::uint8_t> file(HeadersBytes + std::size_t(pixelBytes));
    std::uint8_t* out = file.data();
    out[0] = 'B';
    out[1] = 'M';
    PutU32(out + 2, std::uint32_t(file.size()));
    PutU32(out + 10, std::uint32_t(HeadersBytes));
    PutU32(out + 14, InfoHeaderSize);
    PutU32(out + 18, std::uint32_t(image.Width()));
    PutU32(out + 22, std::uint32_t(image.Height())); // positive: rows stored bottom-up
    PutU16(out + 26, 1);
    PutU16(out + 28, 8);
    PutU32(out + 30, CompressionRgb);
    PutU32(out + 34, std::uint32_t(pixelBytes));
    PutU32(out + 46, 256);
    for (std::uint32_t i = 0; i < 256; ++i)
        PutU32(out + FileHeaderSize + InfoHeaderSize + 4 * i, i * 0x010101u);
    out += HeadersBytes;
    for (std::int32_t y = image.Height() - 1; y >= 0; --y, out += stride)
        std::memcpy(out, image.Row(y), std::size_t(image.Width()));
    return file;
}

void SaveBmp8(const SourceImage& image, const std::string& path) {
    WriteWholeFile(path, EncodeBmp8(image));
}

} // namespace chromaloom
