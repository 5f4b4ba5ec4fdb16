// How a capture is read once what was asked meets what its samples measure:
// rates and systems taken from the measurement or held against it, sample
// formats that do not fit the bytes, captures too short for a field. The
// messages speak of the capture and blame a setting; they name no option.
#include "capture_files.h"
#include "capture_signal.h"
#include "encoding_fit.h"
#include "settle_reading.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace chromaloom {
namespace {

namespace fs = std::filesystem;
using testing::CaptureKind;

constexpr double PalRate = 17734475;
constexpr double NtscRate = 315e6 / 88 * 4;

// Volts to the 0..1 levels WriteCapture stores: sync tip 0.08, blanking
// 0.32, white 0.88, so that the signal passes through the middle of every
// integer range.
std::vector<float> AsLevels(const std::vector<float>& volts) {
    std::vector<float> levels(volts.size());
    for (std::size_t i = 0; i < volts.size(); ++i)
        levels[i] = (volts[i] + 0.4f) / 1.25f;
    return levels;
}

const std::vector<float>& Bars(bool pal) {
    static const auto make = [](bool isPal) {
        testing::CaptureSignalOptions options;
        options.Pal = isPal;
        options.Rate = isPal ? PalRate : NtscRate;
        options.ClockOffsetPpm = isPal ? 25 : -30;
        options.Seconds = 0.09;
        options.SnrDb = 35;
        return AsLevels(MakeCapture(options));
    };
    static const std::vector<float> palBars = make(true), ntscBars = make(false);
    return pal ? palBars : ntscBars;
}

CaptureError SettleFailure(const fs::path& path, const CaptureOptions& asked, std::optional<VideoSystem> system) {
    try {
        SettleReading(path.string(), asked, system);
    } catch (const CaptureError& error) {
        return error;
    }
    return CaptureError("(settled without error)");
}

class Settle : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "chromaloom-settle-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const std::string& name, CaptureKind kind, bool pal, double headerRate = 0) {
        const fs::path path = dir_ / (name + "." + testing::ExtensionOf(kind));
        testing::WriteCapture(path, kind, Bars(pal), headerRate > 0 ? headerRate : pal ? PalRate : NtscRate);
        return path;
    }

    // The failure, which blames `blamed`, says every one of `says` and
    // names no option.
    static void ExpectFailure(const CaptureError& error, CaptureSetting blamed, std::vector<std::string> says) {
        const std::string message = error.what();
        EXPECT_EQ(error.Blamed(), blamed) << message;
        for (const std::string& part : says)
            EXPECT_NE(message.find(part), std::string::npos) << "'" << part << "' not in: " << message;
        EXPECT_EQ(message.find("--"), std::string::npos) << message;
    }

    fs::path dir_;
};

// Raw files and FLAC's placeholder rate: read at the measured rate, snapped
// to the common one the clock is tens of ppm off; the system measured too.
// A WAV header's own rate is kept.
TEST_F(Settle, AnUnknownRateAndSystemAreMeasured) {
    struct Case {
        CaptureKind kind;
        bool pal;
        const char* common;
    };
    for (const Case& c : {Case{CaptureKind::U8, true, "four times the PAL subcarrier"},
                          Case{CaptureKind::S16, false, "four times the NTSC subcarrier"},
                          Case{CaptureKind::F32, true, "four times the PAL subcarrier"},
                          Case{CaptureKind::Flac, false, "four times the NTSC subcarrier"}}) {
        SCOPED_TRACE(testing::ExtensionOf(c.kind));
        const SettledReading settled = SettleReading(Write("bars", c.kind, c.pal).string(), {}, std::nullopt);
        ASSERT_TRUE(settled.Reading.InputRate);
        EXPECT_DOUBLE_EQ(*settled.Reading.InputRate, c.pal ? PalRate : NtscRate);
        EXPECT_TRUE(settled.RateMeasured);
        EXPECT_EQ(settled.System, c.pal ? VideoSystem::Pal : VideoSystem::Ntsc);
        EXPECT_TRUE(settled.SystemMeasured);
        EXPECT_NEAR(settled.MeasuredRate / *settled.Reading.InputRate - 1, c.pal ? 25e-6 : -30e-6, 1e-6);
        const std::string text = MeasurementText(settled);
        EXPECT_NE(text.find(c.common), std::string::npos) << text;
        EXPECT_NE(text.find(c.pal ? "PAL (vertical intervals 312.5 lines apart)"
                                  : "NTSC (vertical intervals 262.5 lines apart)"),
                  std::string::npos)
            << text;
    }
    const SettledReading wav = SettleReading(Write("bars", CaptureKind::Wav, true).string(), {}, VideoSystem::Pal);
    EXPECT_FALSE(wav.Reading.InputRate);
    EXPECT_FALSE(wav.RateMeasured || wav.SystemMeasured);
    EXPECT_EQ(MeasurementText(wav), "");
}

// A rate or system known beforehand stands when the measurement agrees
// within 1 %, and is an error naming both values when it does not.
TEST_F(Settle, WhatWasAskedMeetsTheMeasurement) {
    const fs::path pal = Write("pal", CaptureKind::U8, true);
    const SettledReading near = SettleReading(pal.string(), {"", 17.9e6}, VideoSystem::Pal);
    EXPECT_EQ(near.Reading.InputRate, 17.9e6);
    EXPECT_FALSE(near.RateMeasured || near.SystemMeasured);

    ExpectFailure(SettleFailure(pal, {"", PalRate / 2}, std::nullopt), CaptureSetting::InputRate,
                  {"read at 8867237.500 Hz", "make 17734475 Hz, four times the PAL subcarrier", "differ by 50.0 %"});
    ExpectFailure(SettleFailure(pal, {"", 17.96e6}, std::nullopt), CaptureSetting::InputRate,
                  {"read at 17960000 Hz", "17734475 Hz", "differ by 1.3 %"});
    ExpectFailure(SettleFailure(pal, {"", PalRate}, VideoSystem::Ntsc), CaptureSetting::System,
                  {"NTSC was asked for", "312.5 lines apart, as PAL fields do"});
    // A WAV whose header gives another rate than its lines.
    ExpectFailure(SettleFailure(Write("wrong", CaptureKind::Wav, true, 40e6), {}, std::nullopt),
                  CaptureSetting::InputRate, {"header gives a rate of 40000000 Hz", "17734475 Hz"});
    // An odd rate stays as measured.
    testing::CaptureSignalOptions options;
    options.Rate = 21e6;
    options.Seconds = 0.09;
    const fs::path odd = dir_ / "odd.u8";
    testing::WriteCapture(odd, CaptureKind::U8, AsLevels(MakeCapture(options)), 21e6);
    const SettledReading settled = SettleReading(odd.string(), {}, VideoSystem::Pal);
    EXPECT_NEAR(*settled.Reading.InputRate, 21e6, 1);
    EXPECT_EQ(settled.Common, nullptr);
    EXPECT_NE(MeasurementText(settled).find("no common rate"), std::string::npos) << MeasurementText(settled);
}

// Every raw format read as every other, PAL and NTSC at four times their
// subcarriers: the bytes tell the one they were written in.
TEST_F(Settle, ASampleFormatThatDoesNotFitTheBytesIsNamed) {
    const CaptureKind kinds[] = {CaptureKind::U8, CaptureKind::S8, CaptureKind::U16, CaptureKind::S16, CaptureKind::F32};
    for (const bool pal : {true, false})
        for (const CaptureKind written : kinds) {
            const fs::path path = Write("bars", written, pal);
            EXPECT_FALSE(BetterEncoding(path.string(), RawEncoding(int(written))));
            for (const CaptureKind read : kinds) {
                if (read == written)
                    continue;
                const std::string as = testing::ExtensionOf(read), is = testing::ExtensionOf(written);
                SCOPED_TRACE(std::string(pal ? "PAL " : "NTSC ") + is + " read as " + as);
                ExpectFailure(SettleFailure(path, {as, pal ? PalRate : NtscRate}, std::nullopt),
                              CaptureSetting::Format, {"do not look like " + as, "the capture looks like " + is});
            }
        }
}

// Too short for one field: both numbers, at the rate asked for or, with
// none, at any rate.
TEST_F(Settle, ACaptureTooShortForAFieldSaysSoWithBothNumbers) {
    const fs::path tiny = dir_ / "tiny.u8";
    testing::WriteCapture(tiny, CaptureKind::U8, std::vector<float>(Bars(true).begin(), Bars(true).begin() + 1000),
                          PalRate);
    ExpectFailure(SettleFailure(tiny, {"", 28636363.636}, std::nullopt), CaptureSetting::None,
                  {"The capture holds 1000 samples (34.9 us at 28636363.636 Hz); one PAL field takes 572728 (20.0 ms)"});
    ExpectFailure(SettleFailure(tiny, {"", 14318181.818}, VideoSystem::Ntsc), CaptureSetting::None,
                  {"1000 samples", "one NTSC field takes 238876 (16.7 ms)"});
    ExpectFailure(SettleFailure(tiny, {}, std::nullopt), CaptureSetting::InputRate,
                  {"holds 1000 samples, fewer than one field takes at any rate", "83417"});
}

// Nothing measured: a known rate is kept as it is, an unknown one is the
// error it was before, blaming the missing rate.
TEST_F(Settle, WithoutLineSyncTheRateMustBeKnown) {
    const fs::path silence = dir_ / "silence.u8";
    testing::WriteCapture(silence, CaptureKind::U8, std::vector<float>(500000, 0.3f), PalRate);
    const SettledReading settled = SettleReading(silence.string(), {"", 20e6}, std::nullopt);
    EXPECT_EQ(settled.Reading.InputRate, 20e6);
    EXPECT_FALSE(settled.Measurement);
    EXPECT_FALSE(settled.System);
    const CaptureError error = SettleFailure(silence, {}, std::nullopt);
    ExpectFailure(error, CaptureSetting::InputRate, {"does not store its rate", "no regular line sync"});
    EXPECT_TRUE(error.Missing());
}

} // namespace
} // namespace chromaloom
