// In the sanitizer build a row index outside an image, a line window or a
// block of working rows stops the program and names the row; the rows at
// either end are still reached.
#include "images.h"
#include "line_rows.h"
#include "line_window.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace chromaloom {
namespace {

class RowCheck : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef CHROMALOOM_CHECK_ROWS
        GTEST_SKIP() << "rows are checked in the sanitizer build only";
#endif
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(RowCheck, ImagesRefuseRowsOutsideThem) {
    SourceImage source(52, 12);
    ColourImage colour(52, 12);
    const SourceImage& constSource = source;
    const ColourImage& constColour = colour;
    EXPECT_EQ(source.Row(11), source.Row(0) + 11 * 52);
    EXPECT_EQ(colour.Row(11), colour.Row(0) + 11 * colour.Stride());
    EXPECT_DEATH(source.Row(12), "row 12 outside 0 to 11");
    EXPECT_DEATH(constSource.Row(-1), "row -1 outside 0 to 11");
    EXPECT_DEATH(colour.Row(12), "row 12 outside 0 to 11");
    EXPECT_DEATH(constColour.Row(-1), "row -1 outside 0 to 11");
    EXPECT_DEATH(SourceImage().Row(0), "row 0 outside 0 to -1");
}

TEST_F(RowCheck, WindowsAndWorkingRowsRefuseRowsOutsideThem) {
    MixedRows mixed;
    mixed.Resize(52);
    const MixedRows& constMixed = mixed;
    EXPECT_EQ(mixed[3], mixed.rows[6].data());
    EXPECT_DEATH(mixed[4], "row 7 outside 0 to 6");
    EXPECT_DEATH(constMixed[-4], "row -1 outside 0 to 6");
    const MixedWindow window = mixed.View();
    EXPECT_EQ(window[-3], mixed.rows[0].data());
    EXPECT_DEATH(window[4], "row 7 outside 0 to 6");

    LineRows<std::int32_t> rows(3, 100, 10);
    EXPECT_EQ(rows.Row(2) - rows.Row(1), rows.Row(1) - rows.Row(0));
    EXPECT_DEATH(rows.Row(3), "row 3 outside 0 to 2");
}

} // namespace
} // namespace chromaloom
