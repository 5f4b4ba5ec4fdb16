// Flat fields through the whole path, from an 8-bit capture with noise to
// the video's Y'CbCr with the standard colour stage: grey, a colour and near
// white come out at BT.601's levels with each separation of a single image.
// Near white is there for the import too: a picture that bright puts the
// median of the samples so high that the first guess at blanking lies above
// blanking. (White itself loses the noise above it to R'G'B' clipping.)
#include "capture_signal.h"
#include "import.h"
#include "memory_source.h"
#include "observers.h"
#include "run.h"
#include "ycbcr.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

namespace chromaloom {
namespace {

struct LevelCase {
    std::string Name;
    bool Pal;
    std::array<double, 3> Rgb; // R', G', B' from 0 to 1
    Separation Separating;
};

void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.Name;
}

// Mean Y', Cb and Cr, unrounded.
struct Means {
    double Y = 0, Cb = 0, Cr = 0;
};

Means Nominal(const std::array<double, 3>& rgb) {
    const double y = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    return {16 + 219 * y, 128 + 224 * (rgb[2] - y) / 1.772, 128 + 224 * (rgb[0] - y) / 1.402};
}

// The first image of a capture of the flat field, at 15 MHz.
const SourceImage& Imported(bool pal, const std::array<double, 3>& rgb) {
    static std::map<std::pair<bool, std::array<double, 3>>, SourceImage> made;
    auto found = made.find({pal, rgb});
    if (found != made.end())
        return found->second;
    testing::CaptureSignalOptions o;
    o.Pal = pal;
    o.Rate = 17734475;
    // From a little before the first field's broad pulses to just past the
    // image's last line.
    o.FirstLine = pal ? 600 : 500;
    o.Seconds = pal ? 0.0225 : 0.0355;
    o.SnrDb = 40;
    o.FlatRgb = rgb;
    MemorySource source(testing::QuantiseTo8Bits(testing::MakeCapture(o)), o.Rate);
    ImportOptions options;
    options.System = pal ? VideoSystem::Pal : VideoSystem::Ntsc;
    Importer importer(source, options);
    SourceImage image;
    ImageRecord record;
    if (!importer.Next(image, record) || record.Filled)
        throw std::runtime_error("the capture gave no image");
    return made.emplace(std::pair{pal, rgb}, std::move(image)).first->second;
}

class FlatFieldLevels : public ::testing::TestWithParam<LevelCase> {};

// Luma within 0.4 of a level: an error common to every pixel costs a
// channel's PSNR more than its separation does (1.7 levels alone hold it
// below 43.5 dB), and luma goes to the matrix in whole codes, 1.7 to 1.85
// levels of R'G'B' each, whose rounding leaves up to about 0.3 on a flat
// field. The colour differences within a level: the separations keep 98 to
// 101 % of a flat colour.
TEST_P(FlatFieldLevels, FlatFieldsDecodeAtNominalLevels) {
    const LevelCase& c = GetParam();
    ImagePair pair;
    pair.SourceBitmap = std::make_unique<SourceImage>(Imported(c.Pal, c.Rgb));
    const SourceImage& source = *pair.SourceBitmap;
    pair.ColourBitmap = std::make_unique<ColourImage>(source.Width(), source.Height());
    DecoderSettings settings;
    if (!c.Pal) {
        settings.ColourSystem = ColourSystemKind::Ntsc;
        settings.SubcarrierFreq = 3579545;
    }
    RunOptions options(DecodePath::Fast, 1, ColourStage::Standard);
    options.Separating = c.Separating;
    UnwatchedRun observer;
    Colourise(settings, pair, observer, options);

    // Inside the active picture, clear of its edges: 13 to 60 us, and lines
    // well inside each field.
    Means mean;
    double count = 0;
    const std::int32_t top = c.Pal ? 40 : 70, bottom = c.Pal ? 290 : 500;
    for (std::int32_t row = top; row < bottom; ++row) {
        const std::uint8_t* bgr = pair.ColourBitmap->Row(row);
        for (std::int32_t x = 195; x < 900; ++x) {
            const YCbCr p = Bt601FromRgb(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]);
            mean.Y += p.Y;
            mean.Cb += p.Cb;
            mean.Cr += p.Cr;
            count += 1;
        }
    }
    const Means nominal = Nominal(c.Rgb);
    EXPECT_NEAR(mean.Y / count, nominal.Y, 0.4);
    EXPECT_NEAR(mean.Cb / count, nominal.Cb, 1.0);
    EXPECT_NEAR(mean.Cr / count, nominal.Cr, 1.0);
}

std::vector<LevelCase> Cases() {
    std::vector<LevelCase> cases;
    for (const bool pal : {true, false})
        for (const auto& [colour, rgb] :
             {std::pair{"Grey", std::array{0.5, 0.5, 0.5}}, std::pair{"Orange", std::array{0.7, 0.45, 0.25}},
              std::pair{"NearWhite", std::array{0.95, 0.95, 0.95}}})
            for (const auto& [separation, name] :
                 {std::pair{Separation::Filter, "Filter"}, std::pair{Separation::LineComb, "LineComb"}})
                cases.push_back({std::string(pal ? "Pal" : "Ntsc") + colour + name, pal, rgb, separation});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Fields, FlatFieldLevels, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return param.param.Name; });

} // namespace
} // namespace chromaloom
