/*
 * Tests loading 8-bit BMP files as samples and saving pictures as 24-bit and 8-bit BMPs. The
 * decoding tests describe a file in BmpFields, turn it into bytes with BuildBmp, and compare the
 * result with the Sample() formula or the refusal with an expected message. Golden files and the
 * fuzzing corpus add inputs that BuildBmp did not make. The saving tests work in a temporary
 * directory that starts with an old target file, so a failed save can be shown to leave the old
 * bytes and nothing else behind. Some of them change the umask, the file size limit or a signal's
 * handling for the whole process, and put it back before checking results.
 */
#include "bmp_reader.h"
#include "bmp_writer.h"
#include "file_bytes.h"
#include "output_file.h"
#include "small_file_system.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

namespace chromaloom {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Overwrites `size` bytes in place, lowest byte first, and does not grow the buffer: `out` must
// already reach at + size. Higher bits of the value are dropped, so callers cast a negative width
// or height to its unsigned form of the field's size first.
void PutLe(Bytes& out, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        out[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

// The fields of a small 8-bit file, each one free to lie.
struct BmpFields {
    // 12 selects the short header with 16-bit sizes and 3-byte palette entries. Any other value
    // gets the 40-byte layout, with the bytes beyond it left at zero.
    std::uint32_t headerSize = 40;
    std::int32_t width = 52;
    std::int32_t height = 2; // negative: rows stored top-down
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 8;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;   // 0: the length of pixelData
    std::uint32_t paletteSize = 4; // entries
    bool invertedPalette = false;
    // May also point back into the headers or the palette, which the refusal tests use.
    std::optional<std::uint32_t> dataOffset; // default: right after the palette
    Bytes pixelData;
};

// Lays out file header, info header, palette and pixel data. The default fields give a palette at
// 54 and pixels at 54 + 4 x 4 = 70; two rows of 52 samples then make a file of 174 bytes.
Bytes BuildBmp(const BmpFields& f) {
    const bool core = f.headerSize == 12;
    const std::size_t entrySize = core ? 3 : 4;
    const std::size_t paletteAt = 14 + f.headerSize;
    const std::size_t defaultOffset = paletteAt + f.paletteSize * entrySize;
    const std::size_t offset = f.dataOffset.value_or(std::uint32_t(defaultOffset));
    // Sized by the larger of the two offsets, so that a data offset inside the headers still
    // leaves room for the headers and the palette written below.
    Bytes file(std::max(defaultOffset, offset) + f.pixelData.size(), 0);
    file[0] = 'B';
    file[1] = 'M';
    PutLe(file, 2, file.size(), 4);
    PutLe(file, 10, offset, 4);
    PutLe(file, 14, f.headerSize, 4);
    // The 12-byte header has no fields for compression, data size or palette length, so those
    // members of BmpFields leave no trace in such a file. A negative height would wrap here to a
    // large positive one.
    if (core) {
        PutLe(file, 18, std::uint16_t(f.width), 2);
        PutLe(file, 20, std::uint16_t(f.height), 2);
        PutLe(file, 22, f.planes, 2);
        PutLe(file, 24, f.bitCount, 2);
    } else {
        PutLe(file, 18, std::uint32_t(f.width), 4);
        PutLe(file, 22, std::uint32_t(f.height), 4);
        PutLe(file, 26, f.planes, 2);
        PutLe(file, 28, f.bitCount, 2);
        PutLe(file, 30, f.compression, 4);
        // Since 0 stands for the true length, a test can state a wrong data size but not a size of
        // 0 for data that is there.
        PutLe(file, 34, f.imageSize != 0 ? f.imageSize : f.pixelData.size(), 4);
        PutLe(file, 46, f.paletteSize, 4);
    }
    for (std::size_t i = 0; i < f.paletteSize; ++i) {
        // A ramp from black up, or from white down when inverted. The fourth byte of a 4-byte
        // entry keeps its zero.
        const auto grey = std::uint8_t(f.invertedPalette ? 255 - i : i);
        for (std::size_t c = 0; c < 3; ++c)
            file[paletteAt + i * entrySize + c] = grey;
    }
    // Copied last, so pixel data with an offset inside the headers overwrites what was put there
    // before.
    std::copy(f.pixelData.begin(), f.pixelData.end(), file.begin() + std::ptrdiff_t(offset));
    return file;
}

// Neighbours differ by 7 along a row and by 31 down a column, so a shifted column or a flipped row
// order shows at once. Values wrap at 256: x 51, y 1 gives 357 + 31 + 3 = 391, stored as 135.
std::uint8_t Sample(int x, int y) {
    return std::uint8_t(x * 7 + y * 31 + 3);
}

// Uncompressed rows of Sample(), padding filled with a byte no row holds there.
Bytes StoredRows(int width, int height, bool topDown) {
    // Rounds the row up to a multiple of 4, as BMP rows are stored: 53 samples take 56 bytes, 52
    // take 52.
    const int stride = (width + 3) & ~3;
    Bytes data(std::size_t(stride * height), 0xEE);
    for (int stored = 0; stored < height; ++stored) {
        // Bottom-up files hold the lowest line first: of three rows, stored row 0 is y 2.
        const int y = topDown ? stored : height - 1 - stored;
        for (int x = 0; x < width; ++x)
            data[std::size_t(stored * stride + x)] = Sample(x, y);
    }
    return data;
}

// The size is asserted before the loops, because a smaller picture would otherwise be read past
// its end. A failed assertion leaves this helper but not the test that called it.
void ExpectSamples(const SourceImage& image, int width, int height) {
    ASSERT_EQ(image.Width(), width);
    ASSERT_EQ(image.Height(), height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(image.Row(y)[x], Sample(x, y)) << "x " << x << ", y " << y;
}

// Turns a refusal into its message so that tests can compare text. Another type of exception is
// not caught and fails the test, and a file that decodes gives a text that no expected message
// matches.
std::string DecodeError(const Bytes& file) {
    try {
        DecodeBmp8(file);
    } catch (const BitmapError& error) {
        return error.what();
    }
    return "(decoded without error)";
}

using testing::ReadBytes;

// The stream is a temporary, so the file is closed, with its bytes handed to the system, by the
// time this returns. An existing file is replaced.
void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

const fs::path GoldenInputs = fs::path(CHROMALOOM_TEST_DATA) / "golden" / "inputs";

TEST(DecodeBmp8, ReadsEveryHeaderFormInBothRowOrders) {
    for (std::uint32_t headerSize : {12u, 40u, 52u, 56u, 108u, 124u}) {
        for (bool topDown : {false, true}) {
            if (headerSize == 12 && topDown)
                continue; // the 12-byte header has unsigned sizes: always bottom-up
            SCOPED_TRACE("header " + std::to_string(headerSize) + (topDown ? ", top-down" : ", bottom-up"));
            BmpFields f;
            f.headerSize = headerSize;
            // An odd width, so that each row ends in three padding bytes; a reader that took rows
            // as 53 bytes apart would drift from the second row on.
            f.width = 53;
            f.height = topDown ? -3 : 3;
            f.pixelData = StoredRows(53, 3, topDown);
            ExpectSamples(DecodeBmp8(BuildBmp(f)), 53, 3);
        }
    }
}

// With the inverted palette, looking colours up would turn a stored 3 into 252. The samples
// expected are the stored bytes, not the colours they select.
TEST(DecodeBmp8, StoredBytesAreTheSamplesWhateverThePalette) {
    BmpFields f;
    f.paletteSize = 256;
    f.invertedPalette = true;
    f.pixelData = StoredRows(52, 2, false);
    ExpectSamples(DecodeBmp8(BuildBmp(f)), 52, 2);

    // No palette at all, and sample values far beyond the entries a palette lists.
    f.paletteSize = 0;
    // BuildBmp works the offset out again, so the same rows now start at 54, right after the
    // headers, instead of at 1078.
    ExpectSamples(DecodeBmp8(BuildBmp(f)), 52, 2);
}

TEST(DecodeBmp8, PixelDataMayStartAfterAGap) {
    BmpFields f;
    // The four palette entries end at 70; 37 more zero bytes put the rows at 107, which is not a
    // multiple of 4 either.
    f.dataOffset = 14 + 40 + 16 + 37;
    f.pixelData = StoredRows(52, 2, false);
    ExpectSamples(DecodeBmp8(BuildBmp(f)), 52, 2);
}

// The rows are compared with the raw file at a known offset, independent of BuildBmp: 0x48a is 14
// + 124 + 1024, and 0x436 is 14 + 40 + 1024. Both widths are multiples of 4, so the rows follow
// each other without padding.
TEST(DecodeBmp8, GoldenFilesGiveTheirStoredBytes) {
    // 640 x 12, 124-byte header, top-down: stored row 0 is the top line.
    const Bytes topDown = ReadBytes(GoldenInputs / "random_640x12_topdown_v5.bmp");
    const SourceImage a = DecodeBmp8(topDown);
    ASSERT_EQ(a.Width(), 640);
    ASSERT_EQ(a.Height(), 12);
    for (int y = 0; y < 12; ++y)
        ASSERT_TRUE(std::equal(a.Row(y), a.Row(y) + 640, topDown.begin() + 0x48a + 640 * y)) << y;

    // 960 x 10, bottom-up with a palette running from white to black.
    const Bytes inverted = ReadBytes(GoldenInputs / "random_960x10_invpal.bmp");
    const SourceImage b = DecodeBmp8(inverted);
    ASSERT_EQ(b.Width(), 960);
    ASSERT_EQ(b.Height(), 10);
    for (int y = 0; y < 10; ++y)
        ASSERT_TRUE(std::equal(b.Row(y), b.Row(y) + 960, inverted.begin() + 0x436 + 960 * (9 - y))) << y;
}

// The codes describe the bottom row first while `rows` lists the top row first, so with two rows
// the first line of codes is compared with rows[1].
struct RleCase {
    const char* name;
    Bytes codes;
    std::vector<Bytes> rows; // expected, top row first, 52 samples each
};

// Samples not named stay 0, which is what the decoder must give for samples that the codes skip.
Bytes Row52(std::initializer_list<std::pair<int, std::uint8_t>> set) {
    Bytes row(52, 0);
    for (auto [x, v] : set)
        row[std::size_t(x)] = v;
    return row;
}

TEST(DecodeBmp8, ReadsRle8) {
    // A literal run is 0, a count, then the samples, padded to an even length. The five samples
    // need a pad byte before the next code, the four do not; 0, 1 ends the bitmap.
    Bytes absolute{0, 5, 1, 2, 3, 4, 5, 0, 0, 4, 10, 11, 12, 13, 0, 1}; // odd run padded, then an even one
    Bytes absoluteRow = Row52({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 10}, {6, 11}, {7, 12}, {8, 13}});

    // In a delta, 0, 2 is followed by the steps right and up, added to the current position. In
    // "delta skips along a row", two 1s leave the position at 2, a step of 3 puts the 2 at sample
    // 5, and a step of one row from sample 6 puts the 3 at sample 6 of the top row.
    const std::vector<RleCase> cases = {
        {"encoded runs over two rows",
         {50, 7, 2, 8, 0, 0, 52, 9, 0, 1},
         {Bytes(52, 9),
          [] {
              Bytes r(52, 7);
              r[50] = r[51] = 8;
              return r;
          }()}},
        {"absolute runs with padding", absolute, {Bytes(52, 0), absoluteRow}},
        {"delta skips along a row",
         {2, 1, 0, 2, 3, 0, 1, 2, 0, 2, 0, 1, 1, 3, 0, 1},
         {Row52({{6, 3}}), Row52({{0, 1}, {1, 1}, {5, 2}})}},
        {"delta skips to a later row", {0, 2, 5, 1, 3, 6, 0, 1}, {Row52({{5, 6}, {6, 6}, {7, 6}}), Row52({})}},
        {"end of bitmap leaves the rest at zero", {2, 200, 0, 1}, {Row52({}), Row52({{0, 200}, {1, 200}})}},
        {"end of line after the last row", {52, 4, 0, 0, 52, 5, 0, 0, 0, 1}, {Bytes(52, 5), Bytes(52, 4)}},
        {"delta to the end of a row", {0, 2, 52, 0, 0, 0, 1, 3, 0, 1}, {Row52({{0, 3}}), Row52({})}},
    };
    for (const RleCase& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFields f;
        // Compression type 1 is RLE8. The stated data size follows from the length of the codes,
        // as imageSize is left at 0.
        f.compression = 1;
        f.pixelData = c.codes;
        const SourceImage image = DecodeBmp8(BuildBmp(f));
        ASSERT_EQ(image.Width(), 52);
        ASSERT_EQ(image.Height(), 2);
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(Bytes(image.Row(y), image.Row(y) + 52), c.rows[std::size_t(y)]) << "row " << y;
    }
}

// Here the whole message must match, whether the file is too short for a file header or starts
// with something other than "BM".
TEST(DecodeBmp8, NotABitmapAtAll) {
    const std::vector<Bytes> files = {
        {},
        {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // 13 bytes: less than a file header
        {'B', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0},
        {'b', 'm', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0},
        {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Bytes& file : files)
        EXPECT_EQ(DecodeError(file), "Bitmap image is not valid") << file.size() << " bytes";
}

// Each case breaks a file that would otherwise decode, so the message found belongs to that one
// change. A fragment is enough for a match, which leaves the rest of the wording free.
TEST(DecodeBmp8, RefusesBadFilesWithAReason) {
    const auto with = [](auto change) {
        BmpFields f;
        f.pixelData = StoredRows(52, 2, false);
        change(f);
        return BuildBmp(f);
    };
    const auto rle = [](Bytes codes) {
        BmpFields f;
        f.compression = 1;
        f.pixelData = std::move(codes);
        return BuildBmp(f);
    };
    const auto truncated = [](Bytes file, std::size_t size) {
        file.resize(size);
        return file;
    };
    const Bytes good = with([](BmpFields&) {});
    // Changes a finished file without moving anything in it. BuildBmp would lay the file out
    // around such values instead: a header size of 0 would move the palette, and an offset of
    // 4294967295 would need a file of 4 GiB.
    const auto patched = [&](std::size_t at, std::uint32_t value) {
        Bytes file = good;
        PutLe(file, at, value, 4);
        return file;
    };

    // The size cases sit on both sides of the limits: 51 samples is one below the narrowest line,
    // and 16385 x 16384 is one column above the cap of 268435456 = 16384 x 16384. The picture of
    // exactly that size passes the cap and is refused later, for its missing rows.
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {truncated(good, 16), "header is truncated"},
        {truncated(good, 14 + 39), "header is truncated"},
        {patched(14, 64), "Unsupported bitmap header of 64 bytes"},
        {patched(14, 0), "Unsupported bitmap header of 0 bytes"},
        {with([](BmpFields& f) { f.bitCount = 24; }), "Unsupported bit depth: 24 bits per pixel"},
        {with([](BmpFields& f) { f.bitCount = 1; }), "Unsupported bit depth: 1 bits per pixel"},
        {with([](BmpFields& f) { f.bitCount = 0; }), "Unsupported bit depth: 0 bits per pixel"},
        {with([](BmpFields& f) { f.planes = 2; }), "2 colour planes"},
        {with([](BmpFields& f) { f.compression = 2; }), "Unsupported compression (RLE4)"},
        {with([](BmpFields& f) { f.compression = 3; }), "Unsupported compression (bit fields)"},
        {with([](BmpFields& f) { f.compression = 77; }), "Unsupported compression (type 77)"},
        {with([](BmpFields& f) { f.width = 40; }), "Lines of 40 samples are too narrow: at least 52 are needed"},
        {with([](BmpFields& f) { f.width = 51; }), "Lines of 51 samples are too narrow"},
        {with([](BmpFields& f) { f.width = 0; }), "Bitmap width 0 is not valid"},
        {with([](BmpFields& f) { f.width = -52; }), "Bitmap width -52 is not valid"},
        {with([](BmpFields& f) { f.width = INT32_MIN; }), "Bitmap width -2147483648 is not valid"},
        {with([](BmpFields& f) { f.height = 0; }), "no rows"},
        {with([](BmpFields& f) { f.height = INT32_MIN; }), "Bitmap height -2147483648 is not valid"},
        // 65536 x 65536 is 0 in 32 bits; the size must not wrap into something small.
        {with([](BmpFields& f) { f.width = 65536, f.height = 65536; }), "65536 x 65536 samples is too large"},
        {with([](BmpFields& f) { f.width = INT32_MAX, f.height = -INT32_MAX; }),
         "2147483647 x 2147483647 samples is too large"},
        {with([](BmpFields& f) { f.width = 16385, f.height = 16384; }), "at most 268435456 samples"},
        // Within the cap, but the rows are not in the file.
        {with([](BmpFields& f) { f.width = 16384, f.height = 16384; }), "Pixel data is truncated"},
        {truncated(good, good.size() - 1), "Pixel data is truncated"},
        {with([](BmpFields& f) { f.height = -3; }), "Pixel data is truncated"},
        {with([](BmpFields& f) { f.dataOffset = 14 + 39; }), "inside the 54 bytes of headers"},
        {patched(10, 0), "inside the 54 bytes of headers"},
        {patched(10, 0xFFFFFFFF), "Pixel data offset 4294967295 lies beyond the end of the file"},
        {with([](BmpFields& f) {
             // The two bytes are a complete stream by themselves, an end of bitmap, so what is
             // left to refuse is the row order: RLE8 bitmaps are bottom-up.
             f.compression = 1, f.height = -2, f.pixelData = {0, 1};
         }),
         "top-down"},
        {rle({53, 1, 0, 1}), "run of 53 samples at sample 0 runs past the end of a 52-sample row"},
        {rle({50, 1, 0, 3, 1, 2, 3, 0, 0, 1}), "run of 3 samples at sample 50"},
        {rle({0, 0, 0, 0, 1, 1, 0, 1}), "runs past the last row"},
        {rle({0, 0, 0, 0, 0, 0, 0, 1}), "end-of-line code after the last row"},
        {rle({0, 2, 53, 0, 0, 1}), "delta moves to sample 53 of row 0"},
        {rle({0, 2, 0, 2, 0, 1}), "delta moves to sample 0 of row 2"},
        {rle({0, 2, 255, 255, 0, 1}), "outside the 52 x 2 bitmap"},
        {rle({5, 5, 0, 0}), "RLE8 data is truncated"},
        {rle({0, 2, 1}), "RLE8 data is truncated"},
        {rle({0, 3, 1, 2, 3}), "RLE8 data is truncated"}, // the pad byte is missing
        {rle({}), "RLE8 data is truncated"},
        {with([](BmpFields& f) {
             // The stream ends properly within its two bytes, but the stated size reaches one byte
             // past the end of the file, and that is refused first.
             f.compression = 1, f.pixelData = {0, 1}, f.imageSize = 3;
         }),
         "the header gives 3 bytes, but the file holds 2"},
        // The end-of-bitmap code lies beyond the data size the header states.
        {with([](BmpFields& f) {
             f.compression = 1, f.pixelData = {2, 9, 0, 1}, f.imageSize = 2;
         }),
         "RLE8 data is truncated"},
    };
    // The message is built by a second decoding, which runs only when the expectation fails.
    for (const auto& [file, fragment] : cases)
        EXPECT_NE(DecodeError(file).find(fragment), std::string::npos)
            << "expected \"" << fragment << "\", got \"" << DecodeError(file) << "\"";
}

TEST(DecodeBmp8, ALowerCapRefusesLargerPictures) {
    BmpFields f;
    f.pixelData = StoredRows(52, 2, false);
    const Bytes file = BuildBmp(f);
    // The cap is inclusive: 52 x 2 = 104 samples pass a cap of 104 and are refused by one of 103.
    ExpectSamples(DecodeBmp8(file, 104), 52, 2);
    try {
        DecodeBmp8(file, 103);
        FAIL() << "104 samples passed a cap of 103";
    } catch (const BitmapError& error) {
        EXPECT_STREQ(error.what(), "Bitmap of 52 x 2 samples is too large: at most 103 samples can be loaded");
    }
}

// Runs `work` in a child process and returns how far its peak resident size grew, in bytes.
long PeakGrowthInChild(const std::function<void()>& work) {
    // The peak resident size is a high-water mark that never falls, so in the test process an
    // earlier large allocation could hide a later one. A child has its own count. The result is -1
    // if the pipe cannot be made or the child ends before it writes its figure.
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        // A refusal is an expected outcome of the work. It must not leave the child's branch, or
        // the child would carry on as a second test process.
        try {
            work();
        } catch (const std::exception&) {
        }
        getrusage(RUSAGE_SELF, &after);
        // Linux gives ru_maxrss in units of 1024 bytes.
        const long growth = (after.ru_maxrss - before.ru_maxrss) * 1024;
        (void)!write(pipeFds[1], &growth, sizeof growth);
        // Leaves without running exit handlers or flushing the streams copied from the parent,
        // whose buffered output would otherwise appear twice.
        _exit(0);
    }
    // The parent must drop its own write end before reading: otherwise a child that died without
    // writing would leave the read below waiting for ever instead of seeing the end of the pipe.
    close(pipeFds[1]);
    long growth = -1;
    (void)!read(pipeFds[0], &growth, sizeof growth);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return growth;
}

TEST(DecodeBmp8, HugeClaimsAreRefusedBeforeAnythingIsAllocated) {
    // ~100-byte files claiming the largest pictures each header form can describe.
    // The measure itself must see an allocation of that order.
    EXPECT_GT(PeakGrowthInChild([] {
                  // Filling the vector with 1 touches its pages, which is what makes them count as
                  // resident. Reading an element chosen at run time keeps the allocation from
                  // being optimised away.
                  std::vector<std::uint8_t> touched(64 << 20, 1);
                  if (touched[std::size_t(getpid()) % touched.size()] != 1)
                      std::abort();
              }),
              40L << 20);

    // The first claim meets the cap exactly, the second uses the largest 16-bit sizes, the third
    // the largest 32-bit ones, and the fourth is an RLE8 picture with rows stored top-down.
    std::vector<BmpFields> claims(4);
    claims[0].width = 16384, claims[0].height = 16384; // just inside the cap
    claims[1].width = 65535, claims[1].height = 65535, claims[1].headerSize = 12;
    claims[2].width = INT32_MAX, claims[2].height = -INT32_MAX;
    claims[3].width = 16384, claims[3].height = -16384, claims[3].compression = 1;
    for (BmpFields& claim : claims) {
        claim.pixelData = {0, 1};
        const Bytes file = BuildBmp(claim);
        ASSERT_LT(file.size(), 200u);
        // The refusal is checked here because the child swallows exceptions: its growth alone
        // would not tell a refusal from a successful decoding.
        EXPECT_NE(DecodeError(file), "(decoded without error)");
        const long growth = PeakGrowthInChild([&] { DecodeBmp8(file); });
        // Rules out the -1 of a failed measurement, which would pass the upper bound below.
        EXPECT_GE(growth, 0);
        // The first claim alone would take 256 MiB if its samples were allocated, so 20 MiB
        // separates the two outcomes with room for noise.
        EXPECT_LT(growth, 20L << 20) << claim.width << " x " << claim.height;
    }
}

TEST(LoadBmp8, ReadsAFileAndNamesTheFileWhenItCannot) {
    const SourceImage image = LoadBmp8((GoldenInputs / "random_52x7.bmp").string());
    EXPECT_EQ(image.Width(), 52);
    EXPECT_EQ(image.Height(), 7);

    const std::string missing = (fs::temp_directory_path() / "chromaloom-no-such-file.bmp").string();
    try {
        LoadBmp8(missing);
        FAIL() << "a missing file loaded";
    } catch (const BitmapError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot open " + missing + ": No such file or directory");
    }
    try {
        // A directory can be opened for reading on Linux but not read, so the expected text says
        // "Cannot read", where a missing file gives "Cannot open".
        LoadBmp8(fs::temp_directory_path().string());
        FAIL() << "a directory loaded";
    } catch (const BitmapError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot read " + fs::temp_directory_path().string() + ": Is a directory");
    }

    // A named pipe with no writer must be refused, not waited on.
    const fs::path pipePath = fs::temp_directory_path() / "chromaloom-pipe.bmp";
    // Clears what an interrupted run may have left, since mkfifo fails on a path that exists.
    fs::remove(pipePath);
    ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
    try {
        LoadBmp8(pipePath.string());
        FAIL() << "a named pipe loaded";
    } catch (const BitmapError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot read " + pipePath.string() + ": not a regular file");
    }
    fs::remove(pipePath);

    // A sparse file larger than any picture within the cap could need is refused unread.
    const fs::path huge = fs::temp_directory_path() / "chromaloom-huge-file.bmp";
    WriteFile(huge, Bytes{'B', 'M'});
    // Extends the two written bytes to 1073741825 without storing the gap, so the test needs
    // hardly any disk space.
    fs::resize_file(huge, (std::uintmax_t{1} << 30) + 1);
    try {
        LoadBmp8(huge.string());
        FAIL() << "a 1 GiB file loaded";
    } catch (const BitmapError& error) {
        EXPECT_NE(std::string(error.what()).find("the file holds 1073741825 bytes"), std::string::npos) << error.what();
    }
    fs::remove(huge);
}

// Reading the rows straight from the file gives what decoding the whole file
// in memory gives, samples or refusal, for every form in the fuzzing corpus:
// header forms, row orders, padding, gaps, RLE8 and broken files.
TEST(LoadBmp8, ReadsEveryFileAsDecodingItWholeDoes) {
    const fs::path corpus = fs::path(CHROMALOOM_TEST_DATA) / ".." / "fuzz" / "corpus" / "bmp_reader";
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().filename().string());
        // An empty error means success. When a reader refuses the file, its image stays as
        // constructed, so the size checks below also hold for two refusals.
        std::string expectedError, error;
        SourceImage expected, loaded;
        try {
            expected = DecodeBmp8(ReadBytes(entry.path()));
        } catch (const BitmapError& e) {
            expectedError = e.what();
        }
        std::vector<double> progress;
        try {
            loaded = LoadBmp8(entry.path().string(), [&](double done) { progress.push_back(done); });
        } catch (const BitmapError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, expectedError);
        ASSERT_EQ(loaded.Width(), expected.Width());
        ASSERT_EQ(loaded.Height(), expected.Height());
        for (int y = 0; y < expected.Height(); ++y)
            ASSERT_EQ(std::memcmp(loaded.Row(y), expected.Row(y), std::size_t(expected.Width())), 0) << "row " << y;
        // Progress is checked for files that load: it may repeat a value but not go back, and its
        // last report must be exactly 1.
        if (error.empty()) {
            ASSERT_FALSE(progress.empty());
            EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
            EXPECT_EQ(progress.back(), 1.0);
        }
    }
}

// Bytes 1 to 9 in the top row and 11 to 19 in the bottom one: no value occurs twice, so a
// misplaced byte can be told by its value.
ColourImage ThreeByTwo() {
    ColourImage image(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 9; ++i)
            image.Row(y)[i] = std::uint8_t(10 * y + i + 1);
    return image;
}

TEST(EncodeBmp24, WritesTheExactLayout) {
    ColourImage image = ThreeByTwo();
    ASSERT_EQ(image.Stride(), 12u);
    for (int y = 0; y < 2; ++y)
        std::fill(image.Row(y) + 9, image.Row(y) + 12, 0xAA); // not part of the picture: saved as 0
    // The rows' 9 bytes are padded to 12, giving 2 x 12 = 24 bytes of rows. The 0xAA bytes must
    // not appear: padding is written as zeros whatever the image's buffer holds there.
    const Bytes expected = {
        'B', 'M', 78, 0,  0,  0,  0,  0,  0,  0, 54, 0, 0, 0,        // file: size 54 + 2 x 12, offset 54
        40,  0,   0,  0,  3,  0,  0,  0,  2,  0, 0,  0, 1, 0, 24, 0, // header size, width, height, planes, depth
        0,   0,   0,  0,  24, 0,  0,  0,                             // no compression, 24 bytes of rows
        0,   0,   0,  0,  0,  0,  0,  0,  0,  0, 0,  0, 0, 0, 0,  0, // resolution, colours used and important
        11,  12,  13, 14, 15, 16, 17, 18, 19, 0, 0,  0,              // bottom row first, padded to 12 bytes
        1,   2,   3,  4,  5,  6,  7,  8,  9,  0, 0,  0,
    };
    EXPECT_EQ(EncodeBmp24(image), expected);
}

TEST(EncodeBmp24, MatchesAnIndependentlyWrittenFile) {
    // The expected output for a 6-row source is the untouched grey copy.
    const Bytes expected =
        ReadBytes(fs::path(CHROMALOOM_TEST_DATA) / "golden" / "expected" / "random_53x6_no_line.bmp");
    const SourceImage source = LoadBmp8((GoldenInputs / "random_53x6.bmp").string());
    ColourImage grey(source.Width(), source.Height());
    // x counts bytes, three to a pixel, so x / 3 repeats each sample for blue, green and red:
    // bytes 3 to 5 take sample 1.
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width() * 3; ++x)
            grey.Row(y)[x] = source.Row(y)[x / 3];
    EXPECT_EQ(EncodeBmp24(grey), expected);
}

TEST(EncodeBmp8, ReadsBackAsTheSameSamplesWithAGreyPalette) {
    // 53 samples a row: three bytes of padding each.
    SourceImage image(53, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 53; ++x)
            image.Row(y)[x] = std::uint8_t(71 * y + 5 * x);
    const Bytes file = EncodeBmp8(image);
    // File header, info header, 256 palette entries of 4 bytes, then three rows of 53 samples
    // padded to 56: 1246 bytes.
    ASSERT_EQ(file.size(), 14u + 40 + 1024 + 3 * 56);
    EXPECT_EQ(file[10] | file[11] << 8, 1078);          // rows after the palette
    EXPECT_EQ(file[46] | file[47] << 8, 256);           // colours used
    // Entry 200 stands for the whole ramp: its three colour bytes equal its index, and the fourth
    // is 0.
    EXPECT_EQ(Bytes(file.begin() + 54 + 4 * 200, file.begin() + 54 + 4 * 201), (Bytes{200, 200, 200, 0}));
    const SourceImage back = DecodeBmp8(file);
    ASSERT_EQ(back.Width(), 53);
    ASSERT_EQ(back.Height(), 3);
    for (int y = 0; y < 3; ++y)
        EXPECT_TRUE(std::equal(image.Row(y), image.Row(y) + 53, back.Row(y))) << "row " << y;
}

// Gives each test a new directory holding one old file, picture.bmp. Tests then save over it, or
// try to, and look at both the file's bytes and the directory's listing.
class SaveBmp24Test : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X characters.
        char pattern[] = "/tmp/chromaloom-save-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        target_ = dir_ / "picture.bmp";
        WriteFile(target_, original_);
    }
    void TearDown() override {
        // ReadOnlyDirectory leaves the directory without write permission, and its files cannot be
        // removed until that is given back.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }

    std::string SaveError(const fs::path& path) {
        try {
            SaveBmp24(ThreeByTwo(), path.string());
        } catch (const BitmapError& error) {
            return error.what();
        }
        return "(saved without error)";
    }

    // The target as it was, and nothing else in the directory.
    void ExpectUntouched() {
        // Checking the bytes alone would miss a partly written helper file left next to the
        // target, so the names in the directory must match too.
        EXPECT_EQ(ReadBytes(target_), original_);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"picture.bmp"});
    }

    fs::path dir_;
    fs::path target_;
    // Five bytes that no successful save could produce, so old and new contents cannot be
    // confused.
    const Bytes original_ = {'B', 'M', 'o', 'l', 'd'};
};

TEST_F(SaveBmp24Test, ReplacesTheTargetWithTheWholeFile) {
    // Fixes the mask so that the expected mode 0644 does not depend on the user's own setting. A
    // file made with mkstemp and moved into place without a change of mode would have 0600 and
    // fail here.
    const mode_t oldMask = umask(022);
    SaveBmp24(ThreeByTwo(), target_.string());
    umask(oldMask);
    EXPECT_EQ(ReadBytes(target_), EncodeBmp24(ThreeByTwo()));
    EXPECT_EQ(fs::status(target_).permissions(), fs::perms(0644));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SaveBmp24Test, SaveBmp8ReplacesTheTargetOrLeavesItAlone) {
    SourceImage image(60, 2);
    // One fill covers both rows, 60 x 2 = 120 samples, counting on row 1 following row 0 directly
    // in memory.
    std::fill(image.Row(0), image.Row(0) + 120, 77);
    const fs::path missing = dir_ / "missing" / "picture.bmp";
    try {
        SaveBmp8(image, missing.string());
        ADD_FAILURE() << "saved into a missing directory";
    } catch (const OutputError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot write " + missing.string() + ": No such file or directory");
    }
    // The failed save comes first, while the target still holds its old bytes; the save after it
    // would hide any damage.
    ExpectUntouched();
    SaveBmp8(image, target_.string());
    EXPECT_EQ(ReadBytes(target_), EncodeBmp8(image));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SaveBmp24Test, ALargePictureGivesTheSameBytes) {
    // 1001 x 400: 1.2 MB of rows with one byte of padding each.
    ColourImage image(1001, 400);
    // Each row has 3003 bytes of picture and one of padding, so 400 rows make 1201600 bytes,
    // enough to show faults that a 24-byte picture cannot.
    for (int y = 0; y < 400; ++y)
        for (int i = 0; i < 3003; ++i)
            image.Row(y)[i] = std::uint8_t(y + i / 3);
    SaveBmp24(image, target_.string());
    EXPECT_TRUE(ReadBytes(target_) == EncodeBmp24(image));
}

TEST_F(SaveBmp24Test, MissingDirectory) {
    const fs::path path = dir_ / "missing" / "picture.bmp";
    EXPECT_EQ(SaveError(path), "Cannot write " + path.string() + ": No such file or directory");
    ExpectUntouched();
}

TEST_F(SaveBmp24Test, PathIsADirectory) {
    fs::remove(target_);
    fs::create_directory(target_);
    // A file inside makes the directory non-empty, and its bytes afterwards show that the save
    // neither replaced nor emptied it.
    WriteFile(target_ / "inside", original_);
    EXPECT_EQ(SaveError(target_), "Cannot write " + target_.string() + ": Is a directory");
    EXPECT_EQ(ReadBytes(target_ / "inside"), original_);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SaveBmp24Test, ReadOnlyDirectory) {
    fs::permissions(dir_, fs::perms(0555));
    // Permission bits do not hold back a privileged user such as root, for whom the save would
    // succeed, so the test asks the system rather than relying on the mode.
    if (access(dir_.c_str(), W_OK) == 0)
        GTEST_SKIP() << "this user can write into a read-only directory";
    EXPECT_EQ(SaveError(target_), "Cannot write " + target_.string() + ": Permission denied");
    ExpectUntouched();
}

TEST_F(SaveBmp24Test, WriteCutShortByTheFileSizeLimit) {
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Lowers the soft limit alone. The hard limit stays, so the old value can be restored without
    // special rights.
    small.rlim_cur = 40; // less than the 78 bytes of the file
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the saver can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The message is kept and the limit lifted before anything is checked, because the limit also
    // applies to the test's own output when that goes to a file.
    const std::string error = SaveError(target_);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(error, "Cannot write " + target_.string() + ": File too large");
    ExpectUntouched();
}

TEST_F(SaveBmp24Test, FullOrReadOnlyFileSystem) {
    testing::SmallFileSystem full(dir_ / "full");
    testing::SmallFileSystem readOnly(dir_ / "readonly");
    if (!full.Mounted() || !readOnly.Mounted())
        GTEST_SKIP() << "cannot mount a small file system here";
    // The old pictures must be in place before the second file system is made read-only.
    WriteFile(full.Path() / "picture.bmp", original_);
    WriteFile(readOnly.Path() / "picture.bmp", original_);
    ASSERT_TRUE(readOnly.MakeReadOnly());
    const ColourImage big(1000, 100); // 300 kB, far more than the full file system holds
    // Both mounts go through the same checks, differing in the reason expected: the right message,
    // the old bytes still there, and no second file left behind.
    for (const auto& [mount, reason] :
         {std::pair{&full, "No space left on device"}, std::pair{&readOnly, "Read-only file system"}}) {
        const fs::path target = mount->Path() / "picture.bmp";
        std::string error;
        try {
            SaveBmp24(big, target.string());
        } catch (const BitmapError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, "Cannot write " + target.string() + ": " + reason);
        EXPECT_EQ(ReadBytes(target), original_);
        EXPECT_EQ(std::distance(fs::directory_iterator(mount->Path()), fs::directory_iterator()), 1);
    }
}

} // namespace
} // namespace chromaloom
