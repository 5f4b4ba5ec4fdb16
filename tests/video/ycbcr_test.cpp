// BT.601 conversion of the decoder's colours: exact values and the window taken.
#include "ycbcr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace chromaloom;

TEST(Bt601, NominalColoursTakeTheirTableValues) {
    struct Case {
        int r, g, b;
        int y, cb, cr;
    };
    // 100 % bars as BT.601 tabulates them, and a 75 % grey.
    const Case cases[] = {
        {0, 0, 0, 16, 128, 128},      {255, 255, 255, 235, 128, 128}, {255, 255, 0, 210, 16, 146},
        {0, 255, 255, 170, 166, 16},  {0, 255, 0, 145, 54, 34},       {255, 0, 255, 106, 202, 222},
        {255, 0, 0, 81, 90, 240},     {0, 0, 255, 41, 240, 110},      {191, 191, 191, 180, 128, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.r << "," << c.g << "," << c.b);
        const YCbCr v = Bt601FromRgb(std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b));
        EXPECT_EQ(v.Y, c.y);
        EXPECT_EQ(v.Cb, c.cb);
        EXPECT_EQ(v.Cr, c.cr);
    }
}

// Every value is the formula's exact value rounded to nearest. Colours whose
// exact value lies within a hair of a half are skipped: double precision
// cannot say which way they round.
TEST(Bt601, MatchesTheFormulaRoundedToNearest) {
    std::mt19937 random(12);
    int compared = 0;
    for (int i = 0; i < 200000; ++i) {
        const int r = int(random() & 255), g = int(random() & 255), b = int(random() & 255);
        const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
        const double exact[3] = {16 + 219 * luma / 255, 128 + 224 * (b - luma) / (1.772 * 255),
                                 128 + 224 * (r - luma) / (1.402 * 255)};
        const YCbCr v = Bt601FromRgb(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
        const int got[3] = {v.Y, v.Cb, v.Cr};
        for (int c = 0; c < 3; ++c) {
            if (std::abs(exact[c] - std::floor(exact[c]) - 0.5) < 1e-9)
                continue;
            ASSERT_EQ(got[c], int(std::floor(exact[c] + 0.5))) << r << "," << g << "," << b << " channel " << c;
            ++compared;
        }
    }
    EXPECT_GT(compared, 590000);
}

TEST(Bt601, ConvertsTheWindowItIsGiven) {
    // Each pixel's grey level encodes its place, so a misplaced window shows.
    ColourImage image(40, 12);
    for (std::int32_t y = 0; y < 12; ++y)
        for (std::int32_t x = 0; x < 40; ++x) {
            std::uint8_t* p = image.Row(y) + 3 * x;
            p[0] = p[1] = p[2] = std::uint8_t(y * 20 + x);
        }
    YCbCrPlanes planes;
    planes.Columns = 7;
    planes.Rows = 3;
    ConvertToYCbCr(image, 5, 11, planes);
    ASSERT_EQ(planes.Bytes.size(), 3u * 21u);
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 7; ++x) {
            const auto grey = std::uint8_t((y + 5) * 20 + x + 11);
            const YCbCr want = Bt601FromRgb(grey, grey, grey);
            EXPECT_EQ(planes.Plane(0)[y * 7 + x], want.Y);
            EXPECT_EQ(planes.Plane(1)[y * 7 + x], 128);
            EXPECT_EQ(planes.Plane(2)[y * 7 + x], 128);
        }
}

} // namespace
