// Which samples and lines make the video frame, and the shape of its samples.
#include "active_picture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace chromaloom;

// One row of the table: the first four fields go into ActivePicture, the rest are what must come
// back. Columns and rows count samples and lines of the stored image, while frameRows counts rows
// of the finished video frame.
struct ActiveCase {
    VideoSystem system;
    std::int32_t rate, width, height;
    std::int32_t firstColumn, columns, firstRow, rows, frameRows;
    std::int64_t aspectNum, aspectDen;
    std::int64_t rateNum, rateDen;
};

// The window is fixed in time, so its columns scale with the rate: at 20 MHz, 132 * 20 / 13.5 =
// 195.56 gives column 196, and 720 * 20 / 13.5 = 1066.67 gives 1067 columns. A PAL image holds one
// field, so its 288 rows make 576 frame rows; an NTSC image of 525 lines already holds both.
TEST(ActivePicture, WindowRowsAndAspectAtEachRate) {
    const ActiveCase cases[] = {
        // BT.601 itself: 720 samples from 132 (PAL) or 122 (NTSC); 4:3 over 702 or 710.9 samples.
        {VideoSystem::Pal, 13500000, 864, 312, 132, 720, 22, 288, 576, 128, 117, 25, 1},
        {VideoSystem::Ntsc, 13500000, 864, 525, 122, 720, 44, 480, 480, 64000, 71091, 30000, 1001},
        // The same span in time at other rates: 146.67 -> 147 and 800 at 15 MHz.
        {VideoSystem::Pal, 15000000, 960, 312, 147, 800, 22, 288, 576, 64, 65, 25, 1},
        {VideoSystem::Ntsc, 15000000, 960, 525, 136, 800, 44, 480, 480, 6400, 7899, 30000, 1001},
        {VideoSystem::Pal, 20000000, 1280, 312, 196, 1067, 22, 288, 576, 48, 65, 25, 1},
    };
    for (const ActiveCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << (c.system == VideoSystem::Pal ? " PAL" : " NTSC"));
        const PictureGeometry g = ActivePicture(c.system, c.rate, c.width, c.height);
        EXPECT_EQ(g.FirstColumn, c.firstColumn);
        EXPECT_EQ(g.Columns, c.columns);
        EXPECT_EQ(g.FirstRow, c.firstRow);
        EXPECT_EQ(g.Rows, c.rows);
        EXPECT_EQ(g.FrameRows, c.frameRows);
        // Compared as a ratio: the expected one need not be in lowest terms.
        EXPECT_EQ(g.SampleAspect.Num * c.aspectDen, c.aspectNum * g.SampleAspect.Den);
        // Unlike the aspect, the rate is compared term by term, so 30000/1001 has to come back in
        // just that form.
        EXPECT_EQ(g.FrameRate.Num, c.rateNum);
        EXPECT_EQ(g.FrameRate.Den, c.rateDen);
    }
}

TEST(ActivePicture, FullPictureKeepsEveryRowWhole) {
    const PictureGeometry pal = FullPicture(VideoSystem::Pal, 15000000, 960, 312);
    EXPECT_EQ(pal.FirstColumn, 0);
    EXPECT_EQ(pal.Columns, 960);
    EXPECT_EQ(pal.FirstRow, 0);
    EXPECT_EQ(pal.Rows, 312);
    EXPECT_EQ(pal.FrameRows, 624);
    // The same 64/65 as for the cropped window at 15 MHz, because cropping leaves the shape of a
    // sample alone.
    EXPECT_EQ(pal.SampleAspect.Num, 64);
    EXPECT_EQ(pal.SampleAspect.Den, 65);
    const PictureGeometry ntsc = FullPicture(VideoSystem::Ntsc, 15000000, 960, 525);
    EXPECT_EQ(ntsc.Rows, 525);
    EXPECT_EQ(ntsc.FrameRows, 525);
}

TEST(ActivePicture, ImagesTooSmallForThePictureAreRefused) {
    // The window ends at 147 + 800 = 947, so 946 columns are one too few and 947 just suffice.
    EXPECT_THROW(ActivePicture(VideoSystem::Pal, 15000000, 946, 312), std::runtime_error);
    EXPECT_NO_THROW(ActivePicture(VideoSystem::Pal, 15000000, 947, 312));
    // Rows 44 to 523 would fit in 524 lines, so this case holds the height to a stricter rule than
    // the window's end.
    EXPECT_THROW(ActivePicture(VideoSystem::Ntsc, 15000000, 960, 524), std::runtime_error);
    EXPECT_THROW(ActivePicture(VideoSystem::Pal, 0, 960, 312), std::runtime_error);
}

} // namespace
