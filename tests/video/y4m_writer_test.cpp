// YUV4MPEG2 streams: the header, fields woven into frames, lone fields.
#include "memory_sink.h"
#include "y4m_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace chromaloom;
using chromaloom::testing::MemorySink;

TEST(Y4mHeader, NamesSizeRateOrderAspectAndSampling) {
    // Sample aspect follows the sampling rate: 128:117 at 13.5 MHz, scaled by 13.5/15, is the
    // 64:65 expected below for PAL at 15 MHz. Heights count both fields of a PAL frame, so 312
    // whole rows become 624.
    EXPECT_EQ(Y4mHeader(ActivePicture(VideoSystem::Pal, 13500000, 864, 312)),
              "YUV4MPEG2 W720 H576 F25:1 It A128:117 C444 XCOLORRANGE=LIMITED\n");
    EXPECT_EQ(Y4mHeader(ActivePicture(VideoSystem::Ntsc, 15000000, 960, 525)),
              "YUV4MPEG2 W800 H480 F30000:1001 It A6400:7899 C444 XCOLORRANGE=LIMITED\n");
    EXPECT_EQ(Y4mHeader(FullPicture(VideoSystem::Pal, 15000000, 960, 312)),
              "YUV4MPEG2 W960 H624 F25:1 It A64:65 C444 XCOLORRANGE=LIMITED\n");
}

// A small PAL-shaped picture: 4 x 3 samples of a 6 x 5 image, rows 1-3.
PictureGeometry SmallGeometry(VideoSystem system) {
    PictureGeometry g;
    g.FirstColumn = 2;
    g.Columns = 4;
    g.FirstRow = 1;
    g.Rows = 3;
    // A PAL frame weaves two images of 3 rows into 6, while an NTSC image is a frame by itself and
    // keeps its 3.
    g.FrameRows = system == VideoSystem::Pal ? 6 : 3;
    g.FrameRate = {25, 1};
    return g;
}

// An image whose grey level says which image and row it is: image k's row y
// is grey 16 + 40 k + 8 y, whose Y' is easy to find again.
ColourImage Labelled(int image) {
    ColourImage colour(6, 5);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 6; ++x) {
            std::uint8_t* p = colour.Row(y) + 3 * x;
            // Rows add at most 32 and images step by 40, so no two labels coincide. The level fits
            // a byte for images 0 to 5, whose highest is 16 + 200 + 32 = 248; a seventh image
            // would wrap around.
            p[0] = p[1] = p[2] = std::uint8_t(16 + 40 * image + 8 * y);
        }
    return colour;
}

std::uint8_t LumaOf(int image, int row) {
    const auto grey = std::uint8_t(16 + 40 * image + 8 * row);
    // Uses the writer's kind of conversion to predict the stored byte: image 0, row 1 is grey 24,
    // whose Y' is 37. Grey steps of 8 stay almost 7 apart in Y', so rounding can't merge two
    // labels.
    return Bt601FromRgb(grey, grey, grey).Y;
}

// Writes images with the given parities; returns each frame's Y' column 0 as
// (image, row) pairs decoded back from the labels.
std::vector<std::vector<std::pair<int, int>>> FramesOf(VideoSystem system, const std::vector<int>& parities,
                                                       MemorySink& sink) {
    const PictureGeometry g = SmallGeometry(system);
    Y4mWriter writer(sink, system, g);
    for (std::size_t i = 0; i < parities.size(); ++i) {
        ImageRecord record;
        record.Index = std::int64_t(i);
        record.Parity = parities[i];
        PreparedImage prepared;
        // The image's place in the parity list is also its label, which lets the expected frames
        // name images by their order of arrival.
        writer.Prepare(Labelled(int(i)), record, prepared);
        writer.Write(prepared, record);
    }
    writer.Finish();

    std::vector<std::vector<std::pair<int, int>>> frames;
    const std::string header = Y4mHeader(g);
    EXPECT_EQ(sink.bytes.substr(0, header.size()), header);
    // Six bytes of "FRAME\n", then three planes of full size: 6 + 3 * 24 = 78 bytes for the small
    // PAL picture and 6 + 3 * 12 = 42 for NTSC.
    const std::size_t frameBytes = 6 + 3 * std::size_t(g.Columns * g.FrameRows);
    // A remainder would mean a frame cut short, which the loop below would pass over.
    EXPECT_EQ((sink.bytes.size() - header.size()) % frameBytes, 0u);
    for (std::size_t at = header.size(); at + frameBytes <= sink.bytes.size(); at += frameBytes) {
        EXPECT_EQ(sink.bytes.substr(at, 6), "FRAME\n");
        std::vector<std::pair<int, int>> rows;
        for (int r = 0; r < g.FrameRows; ++r) {
            // The sink holds plain chars, which may be signed, so levels above 127 must be made
            // unsigned before they are compared.
            const auto luma = std::uint8_t(sink.bytes[at + 6 + std::size_t(r * g.Columns)]);
            // Stays at -1, -1 when no label has this level, so a wrong byte shows up as a mismatch
            // in the expected rows.
            std::pair<int, int> found{-1, -1};
            for (int image = 0; image < int(parities.size()); ++image)
                for (int row = 0; row < 5; ++row)
                    if (LumaOf(image, row) == luma)
                        found = {image, row};
            rows.push_back(found);
            // Chroma of a grey picture sits at the middle.
            EXPECT_EQ(std::uint8_t(sink.bytes[at + 6 + std::size_t((g.FrameRows + r) * g.Columns)]), 128);
        }
        frames.push_back(rows);
    }
    return frames;
}

using Rows = std::vector<std::pair<int, int>>;

TEST(Y4mWriter, PalFieldsAreWovenFieldOneOnTop) {
    MemorySink sink;
    const auto frames = FramesOf(VideoSystem::Pal, {1, 2, 1, 2}, sink);
    ASSERT_EQ(frames.size(), 2u);
    // Images 0 and 1 alternate line by line, each giving its rows 1 to 3; rows 0 and 4 lie outside
    // the geometry and must not appear.
    EXPECT_EQ(frames[0], (Rows{{0, 1}, {1, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}}));
    EXPECT_EQ(frames[1], (Rows{{2, 1}, {3, 1}, {2, 2}, {3, 2}, {2, 3}, {3, 3}}));
    EXPECT_TRUE(sink.committed);
}

TEST(Y4mWriter, ALoneFieldBecomesAFrameOfItsOwn) {
    MemorySink sink;
    // A capture that starts on field 2, loses one field 2, and ends on field 1.
    const auto frames = FramesOf(VideoSystem::Pal, {2, 1, 1, 2, 1}, sink);
    // Image 0 is a field 2 with no field 1 before it, image 1 is followed by another field 1,
    // images 2 and 3 pair up, and image 4 is left over when Finish is called. A lone field fills
    // its frame by giving each row twice.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0], (Rows{{0, 1}, {0, 1}, {0, 2}, {0, 2}, {0, 3}, {0, 3}}));
    EXPECT_EQ(frames[1], (Rows{{1, 1}, {1, 1}, {1, 2}, {1, 2}, {1, 3}, {1, 3}}));
    EXPECT_EQ(frames[2], (Rows{{2, 1}, {3, 1}, {2, 2}, {3, 2}, {2, 3}, {3, 3}}));
    EXPECT_EQ(frames[3], (Rows{{4, 1}, {4, 1}, {4, 2}, {4, 2}, {4, 3}, {4, 3}}));
}

TEST(Y4mWriter, NtscImagesAreFramesAlready) {
    MemorySink sink;
    // Both images have parity 1, which in PAL would make each a lone field with doubled rows; here
    // each gives its three rows once.
    const auto frames = FramesOf(VideoSystem::Ntsc, {1, 1}, sink);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], (Rows{{0, 1}, {0, 2}, {0, 3}}));
    EXPECT_EQ(frames[1], (Rows{{1, 1}, {1, 2}, {1, 3}}));
}

TEST(Y4mWriter, UnfinishedStreamIsNotCommitted) {
    MemorySink sink;
    {
        // The inner scope destroys the writer without Finish, so the checks below see what its
        // destructor leaves behind.
        Y4mWriter writer(sink, VideoSystem::Pal, SmallGeometry(VideoSystem::Pal));
        ImageRecord record;
        PreparedImage prepared;
        writer.Prepare(Labelled(0), record, prepared);
        writer.Write(prepared, record);
    }
    EXPECT_FALSE(sink.committed);
    // The single PAL image was still waiting for its partner, so nothing but the header reached
    // the sink.
    EXPECT_EQ(sink.bytes, Y4mHeader(SmallGeometry(VideoSystem::Pal)));
}

} // namespace
