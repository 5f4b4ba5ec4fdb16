// capture.json as the capture layout defines it: keys, nesting, image names.
#include "capture_index.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace chromaloom {
namespace {

namespace fs = std::filesystem;

// Six digits is a minimum width, not a limit: 1234567 keeps all seven. Names therefore sort in
// image order as plain text only up to 999999.
TEST(ImageFileName, SixDigitsThenAsManyAsNeeded) {
    EXPECT_EQ(ImageFileName(0), "000000.bmp");
    EXPECT_EQ(ImageFileName(42), "000042.bmp");
    EXPECT_EQ(ImageFileName(999999), "999999.bmp");
    EXPECT_EQ(ImageFileName(1234567), "1234567.bmp");
}

// The index the tests below share: three images, of which the last is a filled one. Only the line
// period, clock offset and levels are set in Summary, so the counts expected in the JSON summary
// have to come from the image records: 3 + 0 + 0 lines flywheeled, 0 + 17 + 0 samples clipped, one
// image filled.
CaptureIndex TwoImages() {
    CaptureIndex index;
    index.System = VideoSystem::Ntsc;
    index.Rate = 15000000;
    index.Width = 960;
    index.Height = 525;
    index.Input = {"tape.flac", "flac", 28636363.0};
    index.Summary.LinePeriodSamples = 1820.0364;
    index.Summary.ClockOffsetPpm = 20.0;
    index.Summary.Levels = {-12000.5, 250.25};
    // Each record gives index, parity, first sample, lines flywheeled and clipped samples. The
    // sixth value, Filled, is left out of the first two, which rely on its default of false.
    index.Images = {{"000000.bmp", {0, 1, 1234.5, 3, 0}}, {"000001.bmp", {1, 1, 956772.25, 0, 17}},
                    {"000002.bmp", {2, 1, 1912310.0, 0, 0, true}}};
    // At 28636363 Hz this is about 0.1 s, the seconds_read expected below.
    index.SamplesRead = 2863636;
    index.Warnings = {"tape.flac: damaged FLAC data at sample 1900000 (0.066349 s)"};
    return index;
}

// A missing key fails this test as surely as an extra one. Only the filled image may carry
// "filled" and "reason"; sound images leave both out.
TEST(CaptureIndex, HoldsExactlyTheDefinedKeys) {
    const auto json = nlohmann::json::parse(FormatCaptureIndex(TwoImages()));
    const nlohmann::json expected = {
        {"system", "ntsc"},
        {"rate", 15000000},
        {"width", 960},
        {"height", 525},
        {"input", {{"file", "tape.flac"}, {"format", "flac"}, {"rate", 28636363.0}}},
        {"line_period_samples", 1820.0364},
        {"clock_offset_ppm", 20.0},
        {"levels", {{"sync_tip", -12000.5}, {"blanking", 250.25}}},
        {"images",
         {{{"file", "000000.bmp"},
           {"index", 0},
           {"parity", 1},
           {"first_sample", 1234.5},
           {"lines_flywheeled", 3},
           {"clipped_samples", 0}},
          {{"file", "000001.bmp"},
           {"index", 1},
           {"parity", 1},
           {"first_sample", 956772.25},
           {"lines_flywheeled", 0},
           {"clipped_samples", 17}},
          {{"file", "000002.bmp"},
           {"index", 2},
           {"parity", 1},
           {"first_sample", 1912310.0},
           {"lines_flywheeled", 0},
           {"clipped_samples", 0},
           {"filled", true},
           {"reason", "no picture found: silence, noise or lost sync"}}}},
        {"summary",
         {{"samples_read", 2863636},
          {"seconds_read", 2863636 / 28636363.0},
          {"images", 3},
          {"images_filled", 1},
          {"lines_flywheeled", 3},
          {"samples_clipped", 17},
          {"warnings", {"tape.flac: damaged FLAC data at sample 1900000 (0.066349 s)"}}}},
    };
    // Comparing the dumped text is stricter than comparing the values: nlohmann's == holds 20 and
    // 20.0 equal, while their text differs. Its objects sort their keys, so the order they were
    // written in does not matter.
    EXPECT_EQ(json.dump(), expected.dump()) << json.dump(2);
    EXPECT_TRUE(json["rate"].is_number_integer());
    EXPECT_TRUE(json["images"][1]["index"].is_number_integer());
}

// What an index says comes back as it was: a join reads the parts' indexes.
TEST(CaptureIndex, ReadsBackWhatItWrote) {
    // Written, parsed and written again, the text must be the same. A field that the writer
    // dropped would go unnoticed that way, so some members are also checked directly.
    const CaptureIndex written = TwoImages();
    const CaptureIndex read = ParseCaptureIndex(FormatCaptureIndex(written), "capture.json");
    EXPECT_EQ(FormatCaptureIndex(read), FormatCaptureIndex(written));
    ASSERT_EQ(read.Images.size(), 3u);
    EXPECT_FALSE(read.Images[1].Record.Filled);
    EXPECT_TRUE(read.Images[2].Record.Filled);
    EXPECT_EQ(read.SamplesRead, 2863636);
    EXPECT_EQ(read.Warnings, written.Warnings);
}

TEST(CaptureIndex, SavesWholeAndKeepsOddFileNamesReadable) {
    // mkdtemp replaces the X's in place, so it needs a writable string, and dir then holds the
    // real name.
    std::string dir = (fs::temp_directory_path() / "chromaloom-index-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    CaptureIndex index = TwoImages();
    index.System = VideoSystem::Pal;
    // In UTF-8, 0xE9 opens a three-byte sequence, but '.' cannot continue it. That one byte
    // becomes U+FFFD (EF BF BD) and the rest of the name survives; nlohmann's default dump would
    // throw on it instead.
    index.Input.File = "caf\xE9.u8"; // Latin-1, not UTF-8
    const fs::path path = fs::path(dir) / "capture.json";
    SaveCaptureIndex(index, path.string());
    std::ifstream in(path);
    const auto json = nlohmann::json::parse(in);
    EXPECT_EQ(json["system"], "pal");
    EXPECT_EQ(json["input"]["file"], "caf\xEF\xBF\xBD.u8");
    // Exactly one entry may remain, so a temporary file left beside capture.json would fail here.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

} // namespace
} // namespace chromaloom
