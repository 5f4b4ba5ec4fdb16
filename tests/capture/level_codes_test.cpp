// Samples to 8-bit codes: every value a sample can take near the edges of the
// code range, and no number at all, give the code and the clipped count the
// definition gives, in whole vectors and in the samples left over after them.
#include "level_codes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace chromaloom {
namespace {

// The definition, one sample at a time: offset + gain x sample rounded half
// up, held to 0..255, anything not a number 0; clipped when the rounded value
// lies outside 0..255 or is no number.
std::uint8_t CodeOf(float sample, float offset, float gain, bool& clipped) {
    const float r = offset + 0.5f + gain * sample;
    clipped = !(r >= 0.0f && r < 256.0f);
    if (!(r > 0.0f))
        return 0;
    return static_cast<std::uint8_t>(std::min(r, 255.0f));
}

TEST(LevelCodes, EdgesOfTheRangeAndNoNumbersGiveTheDefinedCodes) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> samples = {nan, -nan, inf, -inf, -0.0f, 0.0f, 1e30f, -1e30f};
    // Either side of every rounding edge near the ends, and of the ends themselves.
    for (const float edge : {-1.5f, -1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 254.5f, 255.0f, 255.5f, 256.0f, 256.5f})
        for (float x = edge, k = 0; k < 3; ++k, x = std::nextafter(x, 1e9f))
            samples.push_back(x), samples.push_back(std::nextafter(edge, -1e9f) - k);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-40.0f, 300.0f);
    while (samples.size() < 1000)
        samples.push_back(spread(random));
    // Plain codes, and a scale that puts the samples' edges elsewhere (a power
    // of two, so that the product is exact whether or not it is fused).
    for (const auto& [offset, gain] : {std::pair{-0.5f, 1.0f}, std::pair{17.25f, 0.5f}}) {
        for (const std::size_t count : {samples.size(), std::size_t{15}, std::size_t{33}, std::size_t{1}}) {
            std::vector<std::uint8_t> codes(count, 99);
            const std::int64_t clipped = LevelCodes(samples.data(), count, offset, gain, codes.data());
            std::int64_t expectedClipped = 0;
            for (std::size_t i = 0; i < count; ++i) {
                bool out = false;
                ASSERT_EQ(codes[i], CodeOf(samples[i], offset, gain, out)) << "sample " << samples[i] << " at " << i;
                expectedClipped += out;
            }
            EXPECT_EQ(clipped, expectedClipped) << count << " samples";
        }
    }
}

} // namespace
} // namespace chromaloom
