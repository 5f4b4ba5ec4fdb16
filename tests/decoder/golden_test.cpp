// Whole decoding runs against outputs known to be exact to the byte.
#include "image_pair.h"
#include "run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace chromaloom {
namespace {

const std::string GoldenDir = std::string(CHROMALOOM_TEST_DATA) + "/golden/";

struct GoldenCase {
    std::string name, input, flags, expected;
};

std::vector<GoldenCase> ReadCases() {
    std::ifstream in(GoldenDir + "cases.tsv");
    std::vector<GoldenCase> cases;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        GoldenCase c;
        std::getline(fields, c.name, '\t');
        std::getline(fields, c.input, '\t');
        std::getline(fields, c.flags, '\t');
        std::getline(fields, c.expected, '\t');
        cases.push_back(c);
    }
    return cases;
}

DecoderSettings SettingsFromFlags(const std::string& flags) {
    DecoderSettings s;
    std::stringstream words(flags);
    std::string flag, value;
    while (words >> flag >> value) {
        if (flag == "--rate")
            s.SampleRate = std::stoi(value);
        else if (flag == "--subcarrier")
            s.SubcarrierFreq = std::stoi(value);
        else if (flag == "--system")
            s.ColourSystem = value == "ntsc" ? 'N' : 'P';
        else if (flag == "--saturation")
            s.Saturation = std::stoi(value);
        else if (flag == "--brightness")
            s.Brightness = std::stoi(value);
        else
            ADD_FAILURE() << "unknown flag " << flag;
    }
    return s;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SilentObserver : RunObserver {
    void StatusText(const std::string&) override {}
    void Progress(int) override {}
    void EnableSave() override {}
    void RepaintView() override {}
};

class Golden : public ::testing::TestWithParam<std::tuple<GoldenCase, DecodePath>> {};

TEST_P(Golden, RunReproducesTheExpectedFile) {
    const auto& [c, path] = GetParam();
    ImagePair pair;
    LoadImagePair(pair, GoldenDir + c.input);
    SilentObserver observer;
    const DecoderSettings settings = SettingsFromFlags(c.flags);
    const std::string errorPrefix = "error:";
    if (c.expected.rfind(errorPrefix, 0) == 0) {
        const std::vector<std::uint8_t> before = EncodeBmp24(*pair.ColourBitmap);
        try {
            Colourise(settings, pair, observer, path);
            FAIL() << "the run did not fail";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.expected.substr(errorPrefix.size()));
        }
        EXPECT_EQ(EncodeBmp24(*pair.ColourBitmap), before) << "a failed run changed the picture";
        return;
    }
    Colourise(settings, pair, observer, path);
    const std::vector<std::uint8_t> expected = ReadFile(GoldenDir + c.expected);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(EncodeBmp24(*pair.ColourBitmap) == expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden,
                         ::testing::Combine(::testing::ValuesIn(ReadCases()),
                                            ::testing::Values(DecodePath::Reference, DecodePath::Fast)),
                         [](const auto& param) {
                             return std::get<0>(param.param).name +
                                    (std::get<1>(param.param) == DecodePath::Fast ? "_fast" : "_reference");
                         });

} // namespace
} // namespace chromaloom
