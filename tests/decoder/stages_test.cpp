// The per-line stages on hand-made inputs whose results are known exactly.
#include "burst_lock.h"
#include "chroma_filter.h"
#include "luma_colour.h"
#include "mixing.h"
#include "run_constants.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace chromaloom {
namespace {

// Seven source rows of one width, each filled with its own level.
struct Window {
    std::array<std::vector<std::uint8_t>, WindowRows> rows;

    Window(std::int32_t width, std::uint8_t level) {
        for (auto& r : rows)
            r.assign(std::size_t(width), level);
    }
    // k counts from the centre line, -3 to 3, and is not checked; -3 lands on index 0 of the
    // array.
    std::vector<std::uint8_t>& operator[](int k) { return rows[std::size_t(k + WindowCentre)]; }
    // The view borrows pointers into the rows' vectors: the Window must outlive it, and an assign
    // that reallocates a row would leave it dangling. The tests take a fresh view in the call that
    // uses it.
    LineWindow View() const {
        LineWindow w;
        for (int i = 0; i < WindowRows; ++i)
            w.rows[i] = rows[std::size_t(i)].data();
        return w;
    }
};

RunConstants Constants(std::int32_t width, ColourSystemKind system = ColourSystemKind::Pal) {
    DecoderSettings s;
    s.ColourSystem = system;
    return ComputeRunConstants(s, width);
}

TEST(Mixing, ProductsSpanTheFull16BitRange) {
    const RunConstants c = Constants(960);
    Window w(960, 255);
    w[-1][0] = 0;
    MixedRows sinMix, cosMix;
    sinMix.Resize(960);
    cosMix.Resize(960);
    // The expectations fix the carrier table at width 960: cosine 128 at column 0 and -126 at
    // column 5, sine 122 at column 1. The largest product, 32640, still fits a signed 16-bit
    // value, whose limit is 32767.
    MixLines(w.View(), 960, c.Carrier, sinMix, cosMix);
    EXPECT_EQ(cosMix[0][0], 32640); // 255 x 128
    EXPECT_EQ(cosMix[-1][0], 0);
    EXPECT_EQ(sinMix[3][1], 255 * 122);
    EXPECT_EQ(cosMix[2][5], 255 * -126);
}

TEST(Burst, FlatBurstGivesTheFloorAmplitudeAndNegativeSwitchInPal) {
    MixedRows sinMix, cosMix;
    sinMix.Resize(960);
    cosMix.Resize(960);
    const BurstWindow burst = ComputeBurstWindow(960);
    // The rows have been resized but not filled, and the test relies on them reading as zero. A
    // length of zero is raised to 130000, which keeps a division by the amplitude defined.
    const BurstReference pal = MeasureBurst(sinMix.View(), cosMix.View(), burst, ColourSystemKind::Pal);
    EXPECT_EQ(pal.BurstX, 0);
    EXPECT_EQ(pal.BurstY, 0);
    EXPECT_EQ(pal.BurstAmplitude, 130000);
    EXPECT_EQ(pal.SwitchSign, -1); // D = R = 0
    EXPECT_EQ(MeasureBurst(sinMix.View(), cosMix.View(), burst, ColourSystemKind::Ntsc).SwitchSign, 1);
}

TEST(Burst, HalvingsTruncateTowardZeroPerSample) {
    // A neighbour difference of -3 at every position adds -1 each time, not -2:
    // over 35 positions the mean is -1, so BurstY = (0 + -1) / 2 = 0 and
    // BurstX = (0 - 0) / 2 = 0; the cosine difference of +3 gives +1 per sample.
    MixedRows sinMix, cosMix;
    sinMix.Resize(960);
    cosMix.Resize(960);
    // Columns 78 to 112 are the 35 positions the burst is measured over at width 960, so each mean
    // is the per-sample value itself.
    for (int x = 78; x < 113; ++x) {
        sinMix[1][x] = -3;
        cosMix[1][x] = 3;
        sinMix[0][x] = -7; // (-7 - 0) / 2 = -3
    }
    const BurstReference ref =
        MeasureBurst(sinMix.View(), cosMix.View(), ComputeBurstWindow(960), ColourSystemKind::Pal);
    EXPECT_EQ(ref.BurstX, (-3 - 1) / 2);
    // -1 / 2 is 0 in C++; an arithmetic right shift would give -1.
    EXPECT_EQ(ref.BurstY, (0 + -1) / 2);
}

TEST(Burst, SwitchSignFollowsTheNeighboursPhasorAndNtscForcesPlus) {
    MixedRows sinMix, cosMix;
    sinMix.Resize(960);
    cosMix.Resize(960);
    for (int x = 78; x < 113; ++x) {
        sinMix[0][x] = 2000; // line phasor (1000, 0)
        sinMix[1][x] = 2000; // neighbour phasor (1000, 0): parallel
        sinMix[-2][x] = sinMix[2][x] = 0;
    }
    const BurstWindow burst = ComputeBurstWindow(960);
    EXPECT_EQ(MeasureBurst(sinMix.View(), cosMix.View(), burst, ColourSystemKind::Pal).SwitchSign, 1);
    for (int x = 78; x < 113; ++x)
        sinMix[1][x] = -2000; // opposite
    const BurstReference pal = MeasureBurst(sinMix.View(), cosMix.View(), burst, ColourSystemKind::Pal);
    const BurstReference ntsc = MeasureBurst(sinMix.View(), cosMix.View(), burst, ColourSystemKind::Ntsc);
    EXPECT_EQ(pal.SwitchSign, -1);
    EXPECT_EQ(ntsc.SwitchSign, 1);
    EXPECT_EQ(ntsc.BurstX, pal.BurstX);
    EXPECT_EQ(ntsc.BurstY, pal.BurstY);
    EXPECT_EQ(ntsc.BurstAmplitude, pal.BurstAmplitude);
}

TEST(Burst, ScaledLengthIsTheExactIntegerRoot) {
    // The function returns floor(2048 x sqrt(n)) without the minimum of 130000 seen in
    // MeasureBurst's result. The root gives about 129995.6 for 4029 and 130011.7 for 4030, so 4030
    // is the first squared length above that minimum.
    EXPECT_LT(ScaledBurstLength(4029), 130000);
    EXPECT_EQ(ScaledBurstLength(4030), 130011);
    EXPECT_EQ(ScaledBurstLength(1), 2048);
    EXPECT_EQ(ScaledBurstLength(2), 2896);
    const std::int64_t extreme = 2LL * 16320 * 16320;
    EXPECT_EQ(ScaledBurstLength(extreme), 47267769); // floor(2048 x 16320 x sqrt 2)
}

// Filter outputs at one position for a single non-zero mixed sample.
ChromaLine FilterSingle(int row, std::int16_t value, ColourSystemKind system) {
    const RunConstants c = Constants(960, system);
    MixedRows sinMix, cosMix;
    sinMix.Resize(960);
    cosMix.Resize(960);
    // One sample in the sine rows and zero elsewhere: the outputs at column 500 then show that
    // sample's weight in each filter.
    sinMix[row][500] = value;
    ChromaLine out;
    out.Resize(960);
    FilterChroma(sinMix, cosMix, c, system, out);
    return out;
}

TEST(ChromaFilter, CentreSampleMeetsTheHalvedCentreWeightTwice) {
    const ChromaLine out = FilterSingle(0, 32640, ColourSystemKind::Pal);
    EXPECT_EQ(out.ChromaA[500], 1094);
    EXPECT_EQ(out.ChromaC[500], 1094);
    EXPECT_EQ(out.ChromaB[500], 0);
    EXPECT_EQ(out.ChromaD[500], 0);
    EXPECT_EQ(out.TrapSin[500], 3601);
    EXPECT_EQ(out.TrapCos[500], 0);
}

TEST(ChromaFilter, OddRowsTurnOppositeWaysAndTruncateTowardZero) {
    const ChromaLine pal = FilterSingle(1, 32640, ColourSystemKind::Pal);
    EXPECT_EQ(pal.ChromaB[500], 931);
    // 931 and -931 have equal size because the quotient truncates toward zero; rounding an inexact
    // negative quotient down would give -932.
    EXPECT_EQ(pal.ChromaD[500], -931);
    EXPECT_EQ(pal.ChromaA[500], 0);
    EXPECT_EQ(pal.TrapSin[500], 0);
    const ChromaLine ntsc = FilterSingle(1, 32640, ColourSystemKind::Ntsc);
    EXPECT_EQ(ntsc.ChromaD[500], 931); // copies of A and B
    EXPECT_EQ(ntsc.ChromaC[500], 0);
}

TEST(ChromaFilter, WritesOnlyTheDecodedPositions) {
    const RunConstants c = Constants(960);
    MixedRows sinMix, cosMix;
    sinMix.Resize(960);
    cosMix.Resize(960);
    for (int k = -3; k <= 3; ++k)
        for (int x = 0; x < 960; ++x)
            sinMix[k][x] = cosMix[k][x] = 1000;
    ChromaLine out;
    out.Resize(960);
    // 7 marks positions the filter has not written. At width 960 it writes 148 to 951, which is
    // BurstEnd to width - 9.
    out.ChromaA.assign(960, 7);
    FilterChroma(sinMix, cosMix, c, ColourSystemKind::Pal, out);
    EXPECT_EQ(out.ChromaA[147], 7);
    EXPECT_NE(out.ChromaA[148], 7);
    EXPECT_NE(out.ChromaA[951], 7);
    EXPECT_EQ(out.ChromaA[952], 7);
}

TEST(BlackLevel, IsTheTruncatedMeanOverTheWholeBurstWindow) {
    Window hundred(1280, 100);
    hundred[-3].assign(1280, 255); // rows +-3 take no part
    EXPECT_EQ(MeasureBlackLevel(hundred.View(), ComputeBurstWindow(1280)), 100);
    Window sixty(960, 60);
    // A 0 counted in would pull the mean below 60 and truncate it to 59. The single 61 on the next
    // line can lift it by less than 1, which truncation drops.
    sixty[1][150] = 0; // outside the window
    sixty[2][100] = 61;
    EXPECT_EQ(MeasureBlackLevel(sixty.View(), ComputeBurstWindow(960)), 60);
}

TEST(Luma, SubtractsTheRemodulatedTrapAndBlackLevelWithClamping) {
    RunConstants c = Constants(960);
    // With sine 1 and cosine 0 the remodulated trap is TrapSin itself.
    c.Carrier.SinTable.assign(960, 1);
    c.Carrier.CosTable.assign(960, 0);
    ChromaLine chroma;
    chroma.Resize(960);
    std::vector<std::uint8_t> line(960, 100);
    struct Case {
        std::int16_t trap;
        std::uint8_t sample;
        std::int32_t black;
        std::uint8_t luma;
    };
    // Luma is the sample minus trap / 8192, truncated, minus black: 100 - 2 - 10 = 88 for trap
    // 16384. 8191 and -8191 both truncate to 0, -8192 gives -1 and so 101, and 50 - 60 clamps to
    // 0.
    const Case cases[] = {{0, 50, 60, 0},       {0, 255, 0, 255},     {8191, 100, 0, 100},
                          {-8191, 100, 0, 100}, {-8192, 100, 0, 101}, {16384, 100, 10, 88}};
    std::vector<std::uint8_t> luma(960);
    for (const Case& k : cases) {
        chroma.TrapSin.assign(960, k.trap);
        line.assign(960, k.sample);
        RecoverLuma(line.data(), chroma, c, k.black, luma);
        EXPECT_EQ(luma[500], k.luma) << k.trap << " " << int(k.sample) << " " << k.black;
    }
}

TEST(ColourConversion, ConstantsAndGainTruncateAsDoublesInExtendedPrecision) {
    struct Case {
        int y, u, v, brightness;
        int blue, green, red;
    };
    // The greys fit a gain of brightness / 50: 100 at 85 gives 170, and 151 at 85 gives 256.7,
    // clamped to 255. At 64 the product falls just short of 128 and truncates to 127. Negative
    // channels clamp to 0.
    const Case cases[] = {
        {100, 0, 0, 85, 170, 170, 170},   {100, 0, 0, 64, 127, 127, 127}, {151, 0, 0, 85, 255, 255, 255},
        {0, 0, 100, 50, 0, 0, 113},       {0, 100, 0, 50, 202, 0, 0},     {200, 0, 0, 0, 0, 0, 0},
        {0, -2000, 2000, 100, 0, 0, 255},
    };
    for (const Case& k : cases) {
        const Bgr p = ConvertToBgr(k.y, k.u, k.v, ComputeBrightnessGain(k.brightness));
        EXPECT_EQ(p.Blue, k.blue) << k.y << " " << k.u << " " << k.v << " " << k.brightness;
        EXPECT_EQ(p.Green, k.green) << k.y << " " << k.u << " " << k.v << " " << k.brightness;
        EXPECT_EQ(p.Red, k.red) << k.y << " " << k.u << " " << k.v << " " << k.brightness;
    }
}

TEST(ColourDifference, ProjectsOnTheBurstAndAppliesTheSwitch) {
    BurstReference burst{1000, 0, 200000, 1};
    ColourDifference d = ComputeColourDifference(300, 0, 0, 300, burst, 64);
    // 19200000 / 200000 = 96, so U and V are both -96 here; a switch sign of -1 then turns V to
    // 96.
    EXPECT_EQ(d.U, -(300 * 1000 * 64) / 200000);
    EXPECT_EQ(d.V, -(300 * 1000 * 64) / 200000);
    burst.SwitchSign = -1;
    d = ComputeColourDifference(300, 0, 0, 300, burst, 64);
    EXPECT_EQ(d.V, (300 * 1000 * 64) / 200000);
    // A burst of length zero projects everything to 0, and the minimum amplitude keeps the divisor
    // from being 0.
    EXPECT_EQ(ComputeColourDifference(300, 300, 300, 300, BurstReference{0, 0, 130000, -1}, 100).U, 0);
}

TEST(ColourDifference, SaturationProductBeyond32BitsIsExact) {
    // 32640 x 16320 x 2 x 100 is about 1.07e11: far outside 32 bits.
    const BurstReference burst{16320, 16320, ScaledBurstLength(2LL * 16320 * 16320), 1};
    const ColourDifference d = ComputeColourDifference(32640, 32640, -32640, 32640, burst, 100);
    // 2LL makes the whole product 64 bits wide. 106536960000 / 47267769 truncates to 2253, and
    // both differences are its negative.
    const std::int64_t along = 2LL * 32640 * 16320 * 100;
    EXPECT_EQ(d.U, -along / burst.BurstAmplitude);
    EXPECT_EQ(d.V, -along / burst.BurstAmplitude);
}

} // namespace
} // namespace chromaloom
