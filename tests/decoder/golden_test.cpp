// Whole decoding runs against outputs known to be exact to the byte.
#include "bmp_writer.h"
#include "golden_cases.h"
#include "file_bytes.h"
#include "image_pair.h"
#include "observers.h"
#include "run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace chromaloom {
namespace {

using testing::GoldenCase;
using testing::GoldenDir;

using testing::ReadBytes;

class Golden : public ::testing::TestWithParam<std::tuple<GoldenCase, DecodePath>> {};

// A case that expects an error must fail with its message and leave the picture as it was; any
// other case must give the expected file byte for byte. Both decode paths are held to the same
// files.
TEST_P(Golden, RunReproducesTheExpectedFile) {
    const auto& [c, path] = GetParam();
    ImagePair pair;
    LoadImagePair(pair, GoldenDir() + c.Input);
    UnwatchedRun observer;
    const DecoderSettings settings = testing::SettingsFromFlags(c.Flags);
    if (c.ExpectsError()) {
        // Encoded before the run, because Colourise works on the pair in place and the earlier
        // picture could not be recovered afterwards.
        const std::vector<std::uint8_t> before = EncodeBmp24(*pair.ColourBitmap);
        try {
            Colourise(settings, pair, observer, path);
            FAIL() << "the run did not fail";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.ErrorMessage());
        }
        EXPECT_EQ(EncodeBmp24(*pair.ColourBitmap), before) << "a failed run changed the picture";
        return;
    }
    Colourise(settings, pair, observer, path);
    const std::vector<std::uint8_t> expected = ReadBytes(GoldenDir() + c.Expected);
    ASSERT_FALSE(expected.empty());
    // Compared with == inside EXPECT_TRUE, so a mismatch prints the case's name and not the bytes
    // of two pictures.
    EXPECT_TRUE(EncodeBmp24(*pair.ColourBitmap) == expected) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden,
                         ::testing::Combine(::testing::ValuesIn(testing::ReadGoldenCases()),
                                            ::testing::Values(DecodePath::Reference, DecodePath::Fast)),
                         [](const auto& param) {
                             // GoogleTest needs distinct names within a suite, so the path is
                             // appended: a case named x runs as x_fast and x_reference.
                             return std::get<0>(param.param).Name +
                                    (std::get<1>(param.param) == DecodePath::Fast ? "_fast" : "_reference");
                         });

} // namespace
} // namespace chromaloom
