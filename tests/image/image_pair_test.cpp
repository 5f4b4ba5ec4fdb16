/*
 * Tests LoadImagePair with bitmaps from disk and GreyCopyRow with random rows on each SIMD target.
 * The load tests compare source samples and three-byte colour pixels with the raw file bytes or
 * with one another, so a value altered by the palette would show. The failure test carries one
 * pair through a good load, a failed load and another good load, because what survives between
 * loads is the point.
 */
#include "bmp_reader.h"
#include "image_pair.h"
#include "file_bytes.h"
#include "grey_copy.h"
#include "simd_targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

namespace chromaloom {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path Inputs = fs::path(CHROMALOOM_TEST_DATA) / "golden" / "inputs";

using testing::ReadBytes;

TEST(LoadImagePair, ColourImageIsAGreyCopyOfTheStoredBytes) {
    // 960 x 10, bottom-up, no row padding; its palette maps index i to grey 255 - i.
    const fs::path file = Inputs / "random_960x10_invpal.bmp";
    const Bytes stored = ReadBytes(file);

    ImagePair pair;
    LoadImagePair(pair, file.string());
    ASSERT_TRUE(pair.SourceBitmap);
    ASSERT_TRUE(pair.ColourBitmap);
    const ColourImage& colour = *pair.ColourBitmap;
    ASSERT_EQ(colour.Width(), 960);
    ASSERT_EQ(colour.Height(), 10);
    // 960 pixels of three bytes make 2880, already a multiple of four, so nothing is added to the
    // row.
    ASSERT_EQ(colour.Stride(), 2880u);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 960; ++x) {
            // The file holds the bottom row first: y = 0 is read from stored row 9, which starts
            // at 1078 + 960 * 9 = 9718.
            const std::uint8_t sample = stored[std::size_t(0x436 + 960 * (9 - y) + x)];
            ASSERT_EQ(pair.SourceBitmap->Row(y)[x], sample);
            const std::uint8_t* pixel = colour.Row(y) + 3 * x;
            ASSERT_TRUE(pixel[0] == sample && pixel[1] == sample && pixel[2] == sample) << x << ", " << y;
        }
    }
    // A stored 200 is grey 55 by the palette; the pixel must be 200 all the same.
    const auto at = std::size_t(std::find(stored.begin() + 0x436, stored.end(), 200) - stored.begin() - 0x436);
    // With no 200 in the data, find gives the end and `at` is at least 9600, which would put the
    // pixel lookup below outside the image.
    ASSERT_LT(at, 9600u);
    // Turns the file offset back into a pixel: at = 1000 is stored row 1, column 40, hence image
    // row 8, byte 120.
    const std::uint8_t* pixel = colour.Row(9 - int(at / 960)) + 3 * (at % 960);
    EXPECT_EQ(Bytes(pixel, pixel + 3), (Bytes{200, 200, 200}));
}

// Every length of a vector's tail, on every target: each sample in its
// three bytes, nothing written past the row.
class GreyCopy : public testing::PerSimdTarget {};

INSTANTIATE_TEST_SUITE_P(Targets, GreyCopy, ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         testing::SimdTargetName);

TEST_P(GreyCopy, WritesEachSampleThriceAndNothingMore) {
    std::mt19937 rng(3);
    for (std::int32_t count = 0; count <= 200; ++count) {
        Bytes samples(static_cast<std::size_t>(count));
        for (auto& s : samples)
            s = static_cast<std::uint8_t>(rng());
        // The 64 extra bytes are a guard: a vector store that runs past the last pixel changes
        // some of the 0xa5 filling.
        Bytes pixels(3 * samples.size() + 64, 0xa5);
        GreyCopyRow(samples.data(), pixels.data(), count);
        for (std::size_t x = 0; x < samples.size(); ++x)
            ASSERT_TRUE(pixels[3 * x] == samples[x] && pixels[3 * x + 1] == samples[x] && pixels[3 * x + 2] == samples[x])
                << count << " samples, at " << x;
        ASSERT_TRUE(std::all_of(pixels.begin() + std::ptrdiff_t(3 * samples.size()), pixels.end(),
                                [](std::uint8_t b) { return b == 0xa5; }))
            << count << " samples";
    }
}

// A row of 53 pixels is 159 bytes stored in 160: the padding byte is 0.
TEST(LoadImagePair, ColourRowsArePaddedWithZeros) {
    ImagePair pair;
    LoadImagePair(pair, (Inputs / "random_53x6.bmp").string());
    const ColourImage& colour = *pair.ColourBitmap;
    ASSERT_EQ(colour.Stride(), 160u);
    for (std::int32_t y = 0; y < colour.Height(); ++y) {
        EXPECT_EQ(colour.Row(y)[159], 0) << y;
        // Byte 158 is the last of pixel 52 and touches the padding, so this shows that zeroing the
        // padding did not eat into the picture.
        EXPECT_EQ(colour.Row(y)[3 * 52 + 2], pair.SourceBitmap->Row(y)[52]) << y;
    }
}

TEST(LoadImagePair, AFailedLoadLeavesAnEmptySourceAndTheOldColourImage) {
    ImagePair pair;
    LoadImagePair(pair, (Inputs / "random_52x7.bmp").string());
    // Both the address and a copy of the pixels are kept, since the same object could still have
    // been overwritten.
    const ColourImage* oldColour = pair.ColourBitmap.get();
    const Bytes oldPixels(oldColour->Bits(), oldColour->Bits() + oldColour->Stride() * 7);

    const fs::path text = fs::temp_directory_path() / "chromaloom-image-pair-not-a-bitmap.bmp";
    std::ofstream(text) << "Plain text, not a picture.";
    try {
        LoadImagePair(pair, text.string());
        FAIL() << "a text file loaded";
    } catch (const BitmapError& error) {
        EXPECT_STREQ(error.what(), "Bitmap image is not valid");
    }
    fs::remove(text);

    ASSERT_TRUE(pair.SourceBitmap);
    EXPECT_EQ(pair.SourceBitmap->Width(), 0);
    EXPECT_EQ(pair.SourceBitmap->Height(), 0);
    // Must come before the pixel comparison: if the pair had dropped the old image, oldColour
    // would dangle, and ASSERT ends the test before it is read.
    ASSERT_EQ(pair.ColourBitmap.get(), oldColour);
    EXPECT_EQ(Bytes(oldColour->Bits(), oldColour->Bits() + oldColour->Stride() * 7), oldPixels);

    // With no earlier picture there is still no colour image after a failure.
    ImagePair fresh;
    EXPECT_THROW(LoadImagePair(fresh, (Inputs / "no-such-file.bmp").string()), BitmapError);
    ASSERT_TRUE(fresh.SourceBitmap);
    EXPECT_TRUE(fresh.SourceBitmap->Empty());
    EXPECT_FALSE(fresh.ColourBitmap);

    // A later good load replaces both.
    LoadImagePair(pair, (Inputs / "random_53x6.bmp").string());
    EXPECT_EQ(pair.SourceBitmap->Width(), 53);
    EXPECT_EQ(pair.ColourBitmap->Width(), 53);
    EXPECT_EQ(pair.ColourBitmap->Height(), 6);
}

} // namespace
} // namespace chromaloom
