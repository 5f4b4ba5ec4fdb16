// Folders of images: names, bytes of BMP and PNG files, the index last.
#include "bmp_writer.h"
#include "image_sequence_writer.h"
#include "file_bytes.h"
#include "output_file.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace chromaloom;
namespace fs = std::filesystem;

// Within one image the 195 bytes run upwards by one, modulo 256, so no two are equal and a swapped
// row, channel or column shows. The next seed shifts every byte by 31, so images written under
// each other's names show too.
ColourImage Pattern(int seed) {
    ColourImage image(13, 5); // a row of 39 bytes, padded in the BMP
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 39; ++x)
            image.Row(y)[x] = std::uint8_t(seed * 31 + y * 39 + x);
    return image;
}

class ImageSequence : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder for each test, named after it, keeps the tests apart. It is emptied first
        // because an index left by an earlier run would break the check that an unfinished run
        // leaves none.
        folder = fs::path(::testing::TempDir()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder);
        fs::create_directories(folder);
    }

    // The fields known before any image is written. The line period is left out here, since the
    // writer gets it later through its callback.
    CaptureIndex Header() const {
        CaptureIndex index;
        index.Rate = 15000000;
        index.Width = 13;
        index.Height = 5;
        index.Input = {"tape.u8", "u8", 28636363};
        return index;
    }

    // Writes images 7, 8 and 9 (as after --start 7).
    void WriteThree(ImageSequenceWriter& writer) {
        // Parity alternates as 1 + i % 2, so images 7, 8 and 9 carry 2, 1 and 2. Each image is
        // prepared before it is written, with the same record given to both calls.
        for (int i = 7; i < 10; ++i) {
            ImageRecord record;
            record.Index = i;
            record.Parity = 1 + i % 2;
            PreparedImage prepared;
            writer.Prepare(Pattern(i), record, prepared);
            writer.Write(prepared, record);
        }
    }

    fs::path folder;
};

// Decodes with libpng's simplified interface. The format must be set between the two calls: the
// first fills in the image's size, and the second converts to the layout asked for, here BGR to
// match ColourImage. A row stride of 0 packs the rows tightly, 39 bytes each. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value.
std::vector<std::uint8_t> PngPixels(const fs::path& path) {
    const std::vector<std::uint8_t> file = chromaloom::testing::ReadBytes(path);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
    image.format = PNG_FORMAT_BGR;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(image.width, 13u);
    EXPECT_EQ(image.height, 5u);
    return pixels;
}

TEST_F(ImageSequence, BmpFilesAreTheDecodersBytesNamedByIndex) {
    // The callback stands for totals known only at the end of a run; its 1832.7 has to turn up in
    // the index that is read back after Finish.
    ImageSequenceWriter writer(folder.string(), ImageFormat::Bmp, Header(), [](CaptureIndex& index) {
        index.Summary.LinePeriodSamples = 1832.7;
    });
    WriteThree(writer);
    writer.Finish();
    for (int i = 7; i < 10; ++i)
        EXPECT_EQ(chromaloom::testing::ReadBytes(folder / ("00000" + std::to_string(i) + ".bmp")), EncodeBmp24(Pattern(i)));

    std::ifstream in(folder / "capture.json");
    const nlohmann::json index = nlohmann::json::parse(in);
    EXPECT_EQ(index["width"], 13);
    EXPECT_EQ(index["input"]["file"], "tape.u8");
    EXPECT_DOUBLE_EQ(index["line_period_samples"].get<double>(), 1832.7);
    ASSERT_EQ(index["images"].size(), 3u);
    EXPECT_EQ(index["images"][0]["file"], "000007.bmp");
    EXPECT_EQ(index["images"][0]["index"], 7);
    EXPECT_EQ(index["images"][0]["parity"], 2);
    EXPECT_EQ(index["images"][2]["file"], "000009.bmp");
}

// Pixels are compared after decoding, not file bytes, since the compressed bytes of a PNG depend
// on the encoder and its settings.
TEST_F(ImageSequence, PngFilesHoldTheSamePixels) {
    ImageSequenceWriter writer(folder.string(), ImageFormat::Png, Header(), [](CaptureIndex&) {});
    WriteThree(writer);
    writer.Finish();
    for (int i = 7; i < 10; ++i) {
        const ColourImage expected = Pattern(i);
        const std::vector<std::uint8_t> pixels = PngPixels(folder / ("00000" + std::to_string(i) + ".png"));
        for (std::int32_t y = 0; y < 5; ++y)
            EXPECT_TRUE(std::equal(expected.Row(y), expected.Row(y) + 39, pixels.begin() + 39 * y)) << i << " row " << y;
    }
    std::ifstream in(folder / "capture.json");
    EXPECT_EQ(nlohmann::json::parse(in)["images"][1]["file"], "000008.png");
}

TEST_F(ImageSequence, AnUnfinishedRunLeavesWholeImagesAndNoIndex) {
    {
        // The inner scope destroys the writer without a call to Finish, as when a run is broken
        // off; the folder is looked at only after that.
        ImageSequenceWriter writer(folder.string(), ImageFormat::Bmp, Header(), [](CaptureIndex&) {});
        WriteThree(writer);
    }
    EXPECT_TRUE(fs::exists(folder / "000009.bmp"));
    EXPECT_FALSE(fs::exists(folder / "capture.json"));
    // Going through the whole folder also catches temporary files left under another extension.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().extension(), ".bmp") << entry.path();
}

TEST_F(ImageSequence, AMissingFolderFailsNamingTheFile) {
    // The writer is made outside the try block, so making it must succeed even though the folder
    // is missing; the error is due from Write. An exception of another type than OutputError would
    // escape and fail the test.
    ImageSequenceWriter writer((folder / "gone").string(), ImageFormat::Png, Header(), [](CaptureIndex&) {});
    ImageRecord record;
    PreparedImage prepared;
    writer.Prepare(Pattern(0), record, prepared);
    try {
        writer.Write(prepared, record);
        FAIL() << "wrote into a missing folder";
    } catch (const OutputError& e) {
        EXPECT_NE(std::string(e.what()).find("gone/000000.png"), std::string::npos) << e.what();
    }
}

} // namespace
