#include "bmp_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace chromaloom {

using namespace bmp;

namespace {

// Even coded one sample per RLE8 run, a picture within the sample cap takes
// 2 bytes a sample; a larger file is not one we read into memory.
constexpr std::int64_t MaxFileBytes = std::int64_t{1} << 30;

// What the headers say, after every field has been checked.
struct Layout {
    std::int32_t width = 0;
    std::int32_t height = 0; // rows, always positive
    bool topDown = false;
    std::uint32_t compression = CompressionRgb;
    std::int64_t dataOffset = 0;
    std::int64_t dataSize = 0; // bytes of pixel data available from dataOffset
};

std::string CompressionName(std::uint32_t compression) {
    switch (compression) {
    case 2:
        return "RLE4";
    case 3:
        return "bit fields";
    case 4:
        return "JPEG";
    case 5:
        return "PNG";
    case 6:
        return "alpha bit fields";
    default:
        return "type " + std::to_string(compression);
    }
}

// `file` holds the file's first bytes, at least its headers or all of it
// when it is shorter; `fileSize` is the size of the whole file.
Layout ReadLayout(std::span<const std::uint8_t> file, std::int64_t fileSize, std::int64_t maxSamples) {
    if (fileSize < FileHeaderSize || file[0] != 'B' || file[1] != 'M')
        Fail("Bitmap image is not valid");
    if (fileSize < FileHeaderSize + 4)
        Fail("Bitmap header is truncated: the file ends after " + std::to_string(fileSize) + " bytes");

    const std::uint32_t headerSize = ReadU32(file, 14);
    if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
        headerSize != 124)
        Fail("Unsupported bitmap header of " + std::to_string(headerSize) + " bytes");
    const std::int64_t headersEnd = FileHeaderSize + headerSize;
    if (fileSize < headersEnd)
        Fail("Bitmap header is truncated: " + std::to_string(headerSize) + " bytes of header need a file of at least " +
             std::to_string(headersEnd) + " bytes, but it has " + std::to_string(fileSize));

    Layout layout;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t planes = 0;
    std::uint32_t bitCount = 0;
    std::uint32_t imageSize = 0;
    if (headerSize == 12) {
        // The oldest form: unsigned 16-bit sizes, always bottom-up and uncompressed.
        width = ReadU16(file, 18);
        height = ReadU16(file, 20);
        planes = ReadU16(file, 22);
        bitCount = ReadU16(file, 24);
    } else {
        width = ReadI32(file, 18);
        height = ReadI32(file, 22);
        planes = ReadU16(file, 26);
        bitCount = ReadU16(file, 28);
        layout.compression = ReadU32(file, 30);
        imageSize = ReadU32(file, 34);
    }

    if (planes != 1)
        Fail("Bitmap has " + std::to_string(planes) + " colour planes; only 1 is valid");
    if (bitCount != 8)
        Fail("Unsupported bit depth: " + std::to_string(bitCount) +
             " bits per pixel; only 8-bit files hold composite samples");
    if (layout.compression != CompressionRgb && layout.compression != CompressionRle8)
        Fail("Unsupported compression (" + CompressionName(layout.compression) +
             "): only uncompressed and RLE8 8-bit bitmaps can be read");

    if (width <= 0)
        Fail("Bitmap width " + std::to_string(width) + " is not valid");
    if (width < MinLineWidth)
        Fail("Lines of " + std::to_string(width) + " samples are too narrow: at least " + std::to_string(MinLineWidth) +
             " are needed");
    if (height == 0)
        Fail("Bitmap has no rows (height 0)");
    if (height == INT32_MIN)
        Fail("Bitmap height " + std::to_string(height) + " is not valid");
    layout.topDown = height < 0;
    if (layout.topDown)
        height = -height;
    if (width * height > maxSamples)
        Fail("Bitmap of " + std::to_string(width) + " x " + std::to_string(height) + " samples is too large: at most " +
             std::to_string(maxSamples) + " samples can be loaded");
    if (layout.topDown && layout.compression == CompressionRle8)
        Fail("Bitmap is RLE8-compressed but stored top-down, which the format does not allow");
    layout.width = std::int32_t(width);
    layout.height = std::int32_t(height);

    layout.dataOffset = ReadU32(file, 10);
    if (layout.dataOffset < headersEnd)
        Fail("Pixel data offset " + std::to_string(layout.dataOffset) + " lies inside the " +
             std::to_string(headersEnd) + " bytes of headers");
    if (layout.dataOffset > fileSize)
        Fail("Pixel data offset " + std::to_string(layout.dataOffset) + " lies beyond the end of the file (" +
             std::to_string(fileSize) + " bytes)");
    layout.dataSize = fileSize - layout.dataOffset;

    // The image size field of an uncompressed file is often 0 or wrong, so its
    // rows are measured against the file itself.
    if (layout.compression == CompressionRgb) {
        const std::int64_t needed = ((width + 3) & ~std::int64_t{3}) * height;
        if (needed > layout.dataSize)
            Fail("Pixel data is truncated: " + std::to_string(width) + " x " + std::to_string(height) +
                 " samples need " + std::to_string(needed) + " bytes, but the file holds " +
                 std::to_string(layout.dataSize) + " after offset " + std::to_string(layout.dataOffset));
    } else if (imageSize != 0) {
        if (imageSize > layout.dataSize)
            Fail("RLE8 data is truncated: the header gives " + std::to_string(imageSize) +
                 " bytes, but the file holds " + std::to_string(layout.dataSize) + " after offset " +
                 std::to_string(layout.dataOffset));
        layout.dataSize = imageSize;
    }
    return layout;
}

void ReadUncompressed(std::span<const std::uint8_t> data, const Layout& layout, SourceImage& image) {
    const std::size_t stride = (std::size_t(layout.width) + 3) & ~std::size_t{3};
    for (std::int32_t stored = 0; stored < layout.height; ++stored) {
        const std::int32_t y = layout.topDown ? stored : layout.height - 1 - stored;
        std::memcpy(image.Row(y), data.data() + std::size_t(stored) * stride, std::size_t(layout.width));
    }
}

// RLE8 codes, stored rows counted from the bottom. Samples that no code covers stay 0.
void ReadRle8(std::span<const std::uint8_t> data, const Layout& layout, SourceImage& image) {
    std::size_t at = 0;
    std::int64_t x = 0;
    std::int64_t row = 0;
    const auto need = [&](std::size_t bytes) {
        if (data.size() - at < bytes)
            Fail("RLE8 data is truncated: it ends before the end-of-bitmap code");
    };
    const auto target = [&](std::int64_t count) {
        if (row >= layout.height)
            Fail("RLE8 data runs past the last row of the bitmap");
        if (x + count > layout.width)
            Fail("RLE8 run of " + std::to_string(count) + " samples at sample " + std::to_string(x) +
                 " runs past the end of a " + std::to_string(layout.width) + "-sample row");
        std::uint8_t* out = image.Row(std::int32_t(layout.height - 1 - row)) + x;
        x += count;
        return out;
    };

    for (;;) {
        need(2);
        const std::uint8_t count = data[at];
        const std::uint8_t code = data[at + 1];
        at += 2;
        if (count > 0) {
            std::memset(target(count), code, count);
        } else if (code == 0) {
            if (row >= layout.height)
                Fail("RLE8 end-of-line code after the last row of the bitmap");
            x = 0;
            ++row;
        } else if (code == 1) {
            return;
        } else if (code == 2) {
            need(2);
            x += data[at];
            row += data[at + 1];
            at += 2;
            if (x > layout.width || row >= layout.height)
                Fail("RLE8 delta moves to sample " + std::to_string(x) + " of row " + std::to_string(row) +
                     ", outside the " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                     " bitmap");
        } else {
            // An absolute run: `code` literal samples, padded to a whole 16-bit word.
            need(code + (code & 1u));
            std::memcpy(target(code), data.data() + at, code);
            at += code + (code & 1u);
        }
    }
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

// A file descriptor closed when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

// The longest headers: the file header and the 124-byte information header.
constexpr std::size_t MaxHeadersEnd = FileHeaderSize + 124;

// Reads into `pieces` (which it uses up) from `offset`, going on after short
// reads and interruptions. Gives the bytes read, fewer only at the end of the
// file, or -1 with errno set.
ssize_t ReadPiecesAt(int fd, std::vector<iovec>& pieces, std::int64_t offset) {
    std::size_t done = 0;
    std::size_t first = 0;
    while (first < pieces.size()) {
        const ssize_t got =
            ::preadv(fd, pieces.data() + first, int(pieces.size() - first), offset + std::int64_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += std::size_t(got);
        // Drop the pieces filled, and shorten one filled in part.
        auto left = std::size_t(got);
        for (; first < pieces.size() && left >= pieces[first].iov_len; ++first)
            left -= pieces[first].iov_len;
        if (left > 0) {
            pieces[first].iov_base = static_cast<std::uint8_t*>(pieces[first].iov_base) + left;
            pieces[first].iov_len -= left;
        }
    }
    return ssize_t(done);
}

// The same into one buffer.
ssize_t ReadAt(int fd, std::uint8_t* data, std::size_t size, std::int64_t offset) {
    std::vector<iovec> piece = {iovec{data, size}};
    return ReadPiecesAt(fd, piece, offset);
}

} // namespace

SourceImage DecodeBmp8(std::span<const std::uint8_t> file) {
    return DecodeBmp8(file, MaxSourceSamples);
}

SourceImage DecodeBmp8(std::span<const std::uint8_t> file, std::int64_t maxSamples) {
    const Layout layout = ReadLayout(file, std::int64_t(file.size()), std::min(maxSamples, MaxSourceSamples));
    const auto data = file.subspan(std::size_t(layout.dataOffset), std::size_t(layout.dataSize));
    if (layout.compression == CompressionRle8) {
        SourceImage image(layout.width, layout.height);
        ReadRle8(data, layout, image);
        return image;
    }
    SourceImage image(layout.width, layout.height, Unfilled{});
    ReadUncompressed(data, layout, image);
    return image;
}

SourceImage LoadBmp8(const std::string& path, const WorkProgress& progress) {
    // Non-blocking, so that a named pipe is refused below instead of waiting for a writer.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0)
        Fail("Cannot open " + path + ": " + ErrorText(errno));
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0)
        Fail("Cannot read " + path + ": " + ErrorText(errno));
    if (S_ISDIR(status.st_mode))
        Fail("Cannot read " + path + ": " + ErrorText(EISDIR));
    if (!S_ISREG(status.st_mode))
        Fail("Cannot read " + path + ": not a regular file");
    if (status.st_size > MaxFileBytes)
        Fail("Cannot read " + path + ": the file holds " + std::to_string(status.st_size) +
             " bytes, more than a bitmap of at most " + std::to_string(MaxSourceSamples) + " samples needs");
    const auto failRead = [&] { Fail("Cannot read " + path + ": " + ErrorText(errno)); };
    const auto fileSize = std::int64_t(status.st_size);

    // The headers tell where the samples lie. A file that shrank since fstat
    // is measured by what it still holds.
    std::array<std::uint8_t, MaxHeadersEnd> head{};
    const ssize_t headBytes =
        ReadAt(fd.Get(), head.data(), std::size_t(std::min<std::int64_t>(fileSize, MaxHeadersEnd)), 0);
    if (headBytes < 0)
        failRead();
    const bool shrank = headBytes < std::min<std::int64_t>(fileSize, MaxHeadersEnd);
    const Layout layout =
        ReadLayout(std::span(head.data(), std::size_t(headBytes)), shrank ? headBytes : fileSize, MaxSourceSamples);

    if (layout.compression == CompressionRle8) {
        SourceImage image(layout.width, layout.height);
        // Coded runs take less room than the picture: read them whole, then expand.
        std::vector<std::uint8_t> data(std::size_t(layout.dataSize));
        const ssize_t got = ReadAt(fd.Get(), data.data(), data.size(), layout.dataOffset);
        if (got < 0)
            failRead();
        data.resize(std::size_t(got));
        ReadRle8(data, layout, image);
        if (progress)
            progress(1);
        return image;
    }

    // Each stored row straight into its place in the picture, its padding to
    // a scratch area: no copy of the file is held, and every row is written
    // or the load fails.
    SourceImage image(layout.width, layout.height, Unfilled{});
    const std::size_t width = std::size_t(layout.width);
    std::array<std::uint8_t, 3> padding{};
    const std::size_t paddingBytes = (4 - width % 4) % 4;
    const std::int32_t rowsPerRead = paddingBytes == 0 ? IOV_MAX : IOV_MAX / 2;
    std::vector<iovec> pieces;
    std::int64_t offset = layout.dataOffset;
    for (std::int32_t first = 0; first < layout.height; first += rowsPerRead) {
        const std::int32_t rows = std::min(rowsPerRead, layout.height - first);
        pieces.clear();
        for (std::int32_t stored = first; stored < first + rows; ++stored) {
            const std::int32_t y = layout.topDown ? stored : layout.height - 1 - stored;
            pieces.push_back({image.Row(y), width});
            if (paddingBytes != 0)
                pieces.push_back({padding.data(), paddingBytes});
        }
        const std::size_t wanted = std::size_t(rows) * (width + paddingBytes);
        const ssize_t got = ReadPiecesAt(fd.Get(), pieces, offset);
        if (got < 0)
            failRead();
        if (std::size_t(got) < wanted)
            Fail("Pixel data is truncated: the file shrank to " + std::to_string(offset + got) +
                 " bytes while it was read");
        offset += got;
        if (progress)
            progress(double(first + rows) / double(layout.height));
    }
    return image;
}

} // namespace chromaloom
