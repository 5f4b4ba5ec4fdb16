// The capture readers on files written by the test support: every format,
// odd block sizes, rates from the file or the user, and damaged files.
#include "capture_files.h"
#include "capture_signal.h"
#include "open_capture.h"
#include "tbc_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace chromaloom {
namespace {

namespace fs = std::filesystem;
using testing::CaptureKind;

// Levels that reach both ends of every range and pass through all in between.
std::vector<float> Ramp(std::size_t count) {
    // The phase passes 1 after about 1368 samples (1 / 0.000731) and wraps to 0, so a longer
    // signal sweeps the range many times. `count` must be at least 2, because the first two
    // samples are written without a check.
    std::vector<float> signal(count);
    for (std::size_t i = 0; i < count; ++i)
        signal[i] = float(std::fmod(i * 0.000731, 1.0));
    signal[0] = 0;
    // fmod stays below its divisor, so full scale would not occur in the ramp by itself.
    signal[1] = 1;
    return signal;
}

// Reads a whole source in blocks of `block` samples.
std::vector<float> ReadAll(SampleSource& source, std::size_t block) {
    std::vector<float> all, buffer(block);
    // A read may fill less than the block, so only the first `got` samples are kept; a count of 0
    // ends the loop.
    while (const std::size_t got = source.Read(buffer))
        all.insert(all.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(got));
    return all;
}

CaptureError OpenFailure(const fs::path& path, const CaptureOptions& options) {
    try {
        OpenCapture(path.string(), options);
    } catch (const CaptureError& error) {
        return error;
    }
    return CaptureError("(opened without error)");
}

std::string OpenError(const fs::path& path, const CaptureOptions& options) {
    return OpenFailure(path, options).what();
}

// Gives each test a new directory of its own, removed with all it holds afterwards, so tests can
// reuse file names such as capture.u8 without meeting each other's files.
class Readers : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "chromaloom-readers-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, which is why the name is a mutable string;
        // `dir_` is set from it only once the directory exists.
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

// Small line-locked fields: 64-sample lines at 1 MHz last 64 us.
constexpr std::int32_t TbcWidth = 64, TbcHeight = 200;
constexpr double TbcRate = 1e6;

TEST_F(Readers, EveryFormatGivesItsStoredSamplesInOrder) {
    // Three whole fields, 38400 samples, since the Tbc kind is stored as complete fields. Fields
    // of 200 lines come back with every stored line, so the counts stored and read agree for this
    // kind too.
    const std::vector<float> signal = Ramp(3 * TbcWidth * TbcHeight);
    // Runs over the enumerators by number, with Tbc as the last one tried: a kind added after it
    // would go untested until this bound is moved.
    for (int k = 0; k <= int(CaptureKind::Tbc); ++k) {
        const auto kind = CaptureKind(k);
        const std::string format = testing::ExtensionOf(kind);
        SCOPED_TRACE(format);
        const fs::path path = dir_ / ("capture." + format);
        // The line-locked kind needs a rate that makes its 64-sample width a television line, so
        // it can't share the rate of the others.
        const double rate = kind == CaptureKind::Tbc ? TbcRate : 28636363;
        testing::WriteCapture(path, kind, signal, rate, TbcWidth, TbcHeight);

        const auto source = OpenCapture(path.string(), {"", rate});
        EXPECT_EQ(source->FormatName(), format);
        EXPECT_EQ(source->FileName(), path.string());
        EXPECT_EQ(source->Rate(), rate);
        EXPECT_EQ(source->Length(), std::int64_t(signal.size()));
        // 997 samples a block: no block boundary falls on a line or field edge.
        const std::vector<float> read = ReadAll(*source, 997);
        ASSERT_EQ(read.size(), signal.size());
        for (std::size_t i = 0; i < signal.size(); ++i)
            ASSERT_EQ(read[i], float(testing::StoredValue(kind, signal[i]))) << "sample " << i;
        // Raw integers need no check for damage; what they give bears that out.
        const bool integers = format == "u8" || format == "s8" || format == "u16" || format == "s16";
        EXPECT_EQ(source->GivesSmallIntegers(), integers);
        if (source->GivesSmallIntegers()) {
            for (const float sample : read)
                ASSERT_TRUE(sample == std::trunc(sample) && std::abs(sample) <= 65535) << sample;
        }
        // Reading on after the end must keep giving 0, not fail or start over.
        std::vector<float> more(10);
        EXPECT_EQ(source->Read(more), 0u);
    }
}

// Line-locked fields as they are stored: whole lines, the first field from
// line 1 (its broad pulse at its first sample) and the second from the 0H of
// the line whose middle starts its interval, so that each stored field ends
// with a line the next one repeats. Read back, they join into the continuous
// signal they were cut from, sample for sample, whatever the block size.
TEST_F(Readers, LineLockedFieldsJoinIntoTheSignalTheyWereCutFrom) {
    struct Case {
        bool Pal;
        std::int32_t Width, Height;
    };
    // One field of each pair has half the frame's lines rounded up: 313 of 625, or 263 of 525.
    for (const Case c : {Case{true, 1024, 313}, Case{false, 910, 263}}) {
        SCOPED_TRACE(c.Pal ? "PAL" : "NTSC");
        const int frameLines = c.Pal ? 625 : 525;
        testing::CaptureSignalOptions o;
        o.Pal = c.Pal;
        // Makes a line exactly `Width` samples long, so that fields can be cut out of the signal
        // at whole multiples of the width.
        o.Rate = c.Width / testing::LineSeconds(c.Pal);
        o.FirstLine = 1;
        o.StartLines = 0;
        o.Seconds = (2 * frameLines + c.Height) * testing::LineSeconds(c.Pal);
        const std::vector<float> volts = testing::MakeCapture(o);
        // Scales both systems alike: 0 V goes to 0.25 and white to 0.75. A PAL sync tip at -0.3 V
        // lands near 0.036 and an NTSC one at -40 IRE at 0.05, both still inside the stored range
        // of 0 to 1.
        const double white = c.Pal ? 0.7 : 100.0 / 140; // volts of 100 IRE
        std::vector<float> levels;
        for (const float v : volts)
            levels.push_back(0.25f + float(v / white * 0.5));
        std::vector<float> stored;
        constexpr int Fields = 4;
        for (int field = 0; field < Fields; ++field) {
            const std::size_t first = std::size_t(field / 2 * frameLines + field % 2 * (frameLines / 2)) * c.Width;
            stored.insert(stored.end(), levels.begin() + std::ptrdiff_t(first),
                          levels.begin() + std::ptrdiff_t(first + std::size_t(c.Height) * c.Width));
        }
        const fs::path path = dir_ / "fields.tbc";
        testing::WriteCapture(path, CaptureKind::Tbc, stored, o.Rate, c.Width, c.Height, c.Pal);
        // The small block cuts inside lines; the large one spans several fields (a PAL field is
        // 320512 samples), so joins are also met in the middle of a single read.
        for (const std::size_t block : {997u, 1u << 20}) {
            TbcReader reader(path.string(), std::nullopt);
            const std::vector<float> read = ReadAll(reader, block);
            // Of the 4 x 313 = 1252 PAL lines stored, the two held twice must come out once,
            // leaving 1250, which is two frames. NTSC goes from 1052 to 1050.
            ASSERT_EQ(read.size(), std::size_t(2 * frameLines) * c.Width);
            for (std::size_t i = 0; i < read.size(); ++i)
                ASSERT_EQ(read[i], testing::StoredValue(CaptureKind::Tbc, levels[i])) << i;
        }
    }
}

TEST_F(Readers, FormatGivenByNameWinsOverTheExtension) {
    // The extension says one byte a sample but the content has two. Going by the extension would
    // give 200 samples instead of the 100 expected below.
    const fs::path path = dir_ / "capture.u8";
    testing::WriteCapture(path, CaptureKind::S16, Ramp(100), 0);
    const auto source = OpenCapture(path.string(), {"s16", 40e6});
    EXPECT_EQ(source->FormatName(), "s16");
    EXPECT_EQ(ReadAll(*source, 64).size(), 100u);
}

TEST_F(Readers, ARawFileCutInsideASampleEndsAtTheLastWholeOne) {
    for (const auto kind : {CaptureKind::S16, CaptureKind::F32}) {
        const fs::path path = dir_ / ("cut." + testing::ExtensionOf(kind));
        testing::WriteCapture(path, kind, Ramp(1000), 0);
        // Taking one byte off leaves 999 whole samples and a remainder of 1 byte for s16 (1999
        // bytes) or 3 bytes for f32 (3999 bytes). The remainder must count neither in the length
        // nor in what is read.
        fs::resize_file(path, fs::file_size(path) - 1);
        const auto source = OpenCapture(path.string(), {"", 40e6});
        EXPECT_EQ(source->Length(), 999);
        EXPECT_EQ(ReadAll(*source, 256).size(), 999u);
    }
}

TEST_F(Readers, SoundFileRates) {
    const fs::path flac = dir_ / "capture.flac", wav = dir_ / "capture.wav";
    testing::WriteCapture(flac, CaptureKind::Flac, Ramp(1000), 28636363);
    testing::WriteCapture(wav, CaptureKind::Wav, Ramp(1000), 35795454);

    // A FLAC header can't hold a rate of tens of MHz. The file states 28636 Hz, a thousandth of
    // the real rate, and the reader must ask for the true one instead of using this.
    const CaptureError error = OpenFailure(flac, {});
    const std::string text = error.what();
    EXPECT_NE(text.find("28636 Hz"), std::string::npos) << text;
    EXPECT_NE(text.find("placeholder"), std::string::npos) << text;
    EXPECT_EQ(error.Blamed(), CaptureSetting::InputRate);
    EXPECT_TRUE(error.Missing());
    EXPECT_EQ(OpenCapture(flac.string(), {"", 28636363.0})->Rate(), 28636363.0);
    EXPECT_EQ(OpenCapture(wav.string(), {})->Rate(), 35795454.0); // a header rate above 1 MHz is kept
    // A rate from the user wins even over a header rate that would have been accepted.
    EXPECT_EQ(OpenCapture(wav.string(), {"", 35.8e6})->Rate(), 35.8e6);
}

// A sound file gives its samples on the 16-bit scale at any width, so the same
// signal reads alike: exactly at 16 bits and more, to within a step at 8.
TEST_F(Readers, SoundFilesOfEveryWidthReadAtOneScale) {
    const std::vector<float> signal = Ramp(20000);
    for (const auto kind : {CaptureKind::Wav, CaptureKind::Flac}) {
        for (const int bits : {8, 16, 24, 32}) {
            if (kind == CaptureKind::Flac && bits == 32)
                continue; // libsndfile writes FLAC of 24 bits at most
            SCOPED_TRACE(testing::ExtensionOf(kind) + " " + std::to_string(bits) + " bits");
            const fs::path path = dir_ / ("capture" + std::to_string(bits) + "." + testing::ExtensionOf(kind));
            testing::WriteSoundCapture(path, kind, signal, 28636363, bits);
            const auto source = OpenCapture(path.string(), {"", 28636363.0});
            const std::vector<float> read = ReadAll(*source, 997);
            ASSERT_EQ(read.size(), signal.size());
            // One step of an 8-bit sample is 65536 / 256 = 256 on the 16-bit scale. The tolerance
            // of 0 for the wider files demands exact equality.
            for (std::size_t i = 0; i < signal.size(); ++i)
                ASSERT_NEAR(read[i], testing::StoredValue(kind, signal[i]), bits == 8 ? 256 : 0) << "sample " << i;
        }
    }
}

TEST_F(Readers, ATruncatedSoundFileEndsCleanlyOrSaysSo) {
    for (const auto kind : {CaptureKind::Wav, CaptureKind::Flac}) {
        const fs::path path = dir_ / ("cut." + testing::ExtensionOf(kind));
        const std::vector<float> signal = Ramp(200000);
        testing::WriteCapture(path, kind, signal, 40e6);
        // The header is left as written, so it still promises all 200000 samples.
        fs::resize_file(path, fs::file_size(path) / 2);
        const auto source = OpenCapture(path.string(), {"", 40e6});
        std::vector<float> read, block(4096);
        // Both ways of ending are accepted: a plain end of data or an error that names the file.
        // Samples are appended only after a read returns, so whatever a failing read left in
        // `block` is not compared. Opening stands outside the try, so the cut file must still
        // open.
        try {
            while (const std::size_t got = source->Read(block))
                read.insert(read.end(), block.begin(), block.begin() + std::ptrdiff_t(got));
        } catch (const CaptureError& error) {
            EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
        }
        EXPECT_LT(read.size(), signal.size());
        // Whatever was delivered before the cut must be right, however the reading ended.
        for (std::size_t i = 0; i < read.size(); ++i)
            ASSERT_EQ(read[i], float(testing::StoredValue(kind, signal[i]))) << "sample " << i;
    }
}

TEST_F(Readers, ErrorsSayWhatToCheck) {
    const fs::path raw = dir_ / "capture.u8", odd = dir_ / "capture.dat", nan = dir_ / "capture.f32",
                   stereo = dir_ / "stereo.wav", text = dir_ / "text.wav", fast = dir_ / "fast.wav";
    testing::WriteCapture(raw, CaptureKind::U8, Ramp(10), 0);
    testing::WriteCapture(odd, CaptureKind::U8, Ramp(10), 0);
    const std::vector<float> withNan = {0.5f, std::nanf("")};
    testing::WriteCapture(nan, CaptureKind::F32, withNan, 0);
    testing::WriteText(text, "not a sound file");
    // A WAV header stating 4e9 samples a second, beyond what libsndfile holds.
    const std::string header = "RIFF" + std::string("\x24\x08\0\0", 4) + "WAVEfmt " +
                               std::string("\x10\0\0\0\x01\0\x01\0", 8) +               // PCM, one channel
                               std::string("\0\x28\x6b\xee\0\x50\xd6\xdc\x02\0\x10\0", 12) + // rate, bytes, 16 bits
                               "data" + std::string("\0\x08\0\0", 4);
    // Sample bytes follow the header, so the file has content and it is the stated rate that gets
    // it refused.
    testing::WriteText(fast, header + std::string(2048, '\0'));
    // The setting to check is named by what the error blames, never by an
    // option in its text.
    struct Case {
        fs::path path;
        std::string format;
        std::optional<double> rate;
        std::vector<std::string> says;
        CaptureSetting blamed = CaptureSetting::None;
        // True where the setting was not given at all, false where the given one is wrong: an
        // unknown extension with no format is missing a format, while 'u12' is a format that
        // doesn't exist.
        bool missing = false;
    };
    // Rows that leave out the last two members expect an error that blames no setting, as for a
    // file that isn't there. "No such file" and "Is a directory" are the system's own error texts.
    const std::vector<Case> cases = {
        {raw, "", std::nullopt, {"raw u8 capture does not store its rate"}, CaptureSetting::InputRate, true},
        {odd, "", std::nullopt, {"capture.dat", "u8, s8, u16, s16, f32, wav, flac, tbc"}, CaptureSetting::Format, true},
        {odd, "u12", 1e7, {"'u12'", "u8, s8"}, CaptureSetting::Format},
        {dir_ / "missing.u8", "", 1e7, {"Cannot open", "No such file"}},
        {dir_, "u8", 1e7, {"Is a directory"}},
        {text, "", std::nullopt, {"Cannot read", "text.wav", "as WAV or FLAC"}},
        {fast, "", std::nullopt, {"fast.wav", "its header states 4000000000 Hz, which is not a capture rate"}},
    };
    for (const Case& c : cases) {
        const CaptureError error = OpenFailure(c.path, {c.format, c.rate});
        const std::string message = error.what();
        for (const auto& part : c.says)
            EXPECT_NE(message.find(part), std::string::npos) << "'" << part << "' not in: " << message;
        EXPECT_EQ(message.find("--"), std::string::npos) << message;
        EXPECT_EQ(error.Blamed(), c.blamed) << message;
        EXPECT_EQ(error.Missing(), c.missing) << message;
    }
    // Opening succeeds, because the values are checked only as they are read. Samples count from
    // 0, so the NaN after 0.5 is sample 1.
    const auto source = OpenCapture(nan.string(), {"", 1e7});
    std::vector<float> block(8);
    try {
        source->Read(block);
        // Reached only if the read returns normally; without it the test would pass when no error
        // is thrown.
        ADD_FAILURE() << "a NaN sample was read";
    } catch (const CaptureError& error) {
        EXPECT_NE(std::string(error.what()).find("Sample 1 is not a finite number"), std::string::npos) << error.what();
    }
}

// Sidecars: what they state, and every way they can be wrong.
class TbcSidecars : public Readers {
protected:
    void SetUp() override {
        // Must come first, as it creates the directory that the paths below are built on.
        Readers::SetUp();
        tbc_ = dir_ / "capture.tbc";
        // Writes the sidecar along with the fields, so each test starts from a valid pair and then
        // damages or replaces one part.
        testing::WriteCapture(tbc_, CaptureKind::Tbc, Ramp(2 * TbcWidth * TbcHeight), TbcRate, TbcWidth, TbcHeight);
    }
    // Describes the two fields that SetUp stored. Each call builds a new object, so a change made
    // for one case can't leak into the next.
    nlohmann::json Sidecar() const { return testing::TbcSidecar(TbcRate, TbcWidth, TbcHeight, 2, true); }
    // Replaces the sidecar on disk and leaves the capture itself alone, so the error returned
    // comes from the sidecar or from its disagreement with the file.
    std::string ErrorWith(const nlohmann::json& sidecar) {
        testing::WriteText(tbc_.string() + ".json", sidecar.dump());
        return OpenError(tbc_, {});
    }

    fs::path tbc_;
};

TEST_F(TbcSidecars, StateLevelsAndSystem) {
    // Blanking at 16384, white 32768 codes above it.
    nlohmann::json sidecar = testing::TbcSidecar(TbcRate, TbcWidth, TbcHeight, 2, true, 0.25, 0.75);
    sidecar["videoParameters"]["black16bIre"] = 16384;
    sidecar["videoParameters"]["white16bIre"] = 49152;
    sidecar["videoParameters"]["activeVideoStart"] = 185; // other keys are ignored
    struct Case {
        nlohmann::json system;
        const char* key;
        VideoSystem expected;
        double syncTip;
    };
    // The sync tip isn't stored but worked out from blanking and white. PAL sync is 0.3 V deep
    // against 0.7 V of white, giving 16384 - 14043.4 = 2340.6; NTSC sync is 40 of 100 IRE, giving
    // 16384 - 13107.2 = 3276.8.
    const Case cases[] = {
        {"PAL", "system", VideoSystem::Pal, 16384 - 32768 * 0.3 / 0.7},
        {"NTSC", "system", VideoSystem::Ntsc, 16384 - 32768 * 0.4},
        {true, "isSourcePal", VideoSystem::Pal, 16384 - 32768 * 0.3 / 0.7},
        {false, "isSourcePal", VideoSystem::Ntsc, 16384 - 32768 * 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system.dump());
        nlohmann::json json = sidecar;
        // Either key can state the system. The one already there goes first, so that only the key
        // under test can decide.
        json["videoParameters"].erase("system");
        json["videoParameters"][c.key] = c.system;
        testing::WriteText(tbc_.string() + ".json", json.dump());
        const auto source = OpenCapture(tbc_.string(), {});
        EXPECT_EQ(source->StatedSystem(), c.expected);
        ASSERT_TRUE(source->StatedLevels());
        EXPECT_EQ(source->StatedLevels()->Blanking, 16384);
        EXPECT_NEAR(source->StatedLevels()->SyncTip, c.syncTip, 1e-6);
        // The same rate serves the NTSC cases: the 64 us line it makes is close enough to NTSC's
        // 63.56 us to be accepted.
        EXPECT_EQ(source->Rate(), TbcRate);
    }
}

TEST_F(TbcSidecars, AMissingNeededKeyIsNamed) {
    for (const char* key : {"sampleRate", "fieldWidth", "fieldHeight", "black16bIre", "white16bIre"}) {
        nlohmann::json sidecar = Sidecar();
        sidecar["videoParameters"].erase(key);
        const std::string error = ErrorWith(sidecar);
        EXPECT_NE(error.find(std::string("videoParameters.") + key), std::string::npos) << error;
    }
    // With neither key present the message must also mention the older boolean form, since either
    // would do.
    nlohmann::json noSystem = Sidecar();
    noSystem["videoParameters"].erase("system");
    EXPECT_NE(ErrorWith(noSystem).find("isSourcePal"), std::string::npos);
    for (const char* key : {"videoParameters", "fields"}) {
        nlohmann::json sidecar = Sidecar();
        sidecar.erase(key);
        const std::string error = ErrorWith(sidecar);
        EXPECT_NE(error.find(key), std::string::npos) << error;
    }
    // Left to the end because ErrorWith writes the sidecar anew on each call.
    fs::remove(tbc_.string() + ".json");
    EXPECT_NE(OpenError(tbc_, {}).find("needs its JSON sidecar"), std::string::npos);
}

TEST_F(TbcSidecars, LiesAndAbsurdValuesAreRefused) {
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        const char* says;
    };
    // In the first case the sidecar accounts for 25600 bytes while the file holds 51200: a file
    // longer than described is refused, whereas a shorter one can still be read. The "white below
    // black" case sets the two levels equal, the nearest value that must fail.
    const Case cases[] = {
        {"one field too few", [](nlohmann::json& j) { j["fields"].erase(1); },
         "describes 1 fields of 64 x 200 samples (25600 bytes), but "},
        {"no fields", [](nlohmann::json& j) { j["fields"] = nlohmann::json::array(); }, "lists no fields"},
        {"a field that is no object", [](nlohmann::json& j) { j["fields"][1] = 7; }, "one object per field"},
        {"huge width", [](nlohmann::json& j) { j["videoParameters"]["fieldWidth"] = 1LL << 40; }, "fieldWidth"},
        {"negative height", [](nlohmann::json& j) { j["videoParameters"]["fieldHeight"] = -313; }, "fieldHeight"},
        {"fractional height", [](nlohmann::json& j) { j["videoParameters"]["fieldHeight"] = 312.5; }, "whole number"},
        {"zero rate", [](nlohmann::json& j) { j["videoParameters"]["sampleRate"] = 0; }, "sampleRate is 0"},
        {"width and rate make no TV line", [](nlohmann::json& j) { j["videoParameters"]["sampleRate"] = 17734475; },
         "television lines"},
        {"level as text", [](nlohmann::json& j) { j["videoParameters"]["black16bIre"] = "16384"; }, "not a number"},
        {"level beyond 16 bits", [](nlohmann::json& j) { j["videoParameters"]["white16bIre"] = 70000; }, "65535"},
        {"white below black",
         [](nlohmann::json& j) { j["videoParameters"]["white16bIre"] = j["videoParameters"]["black16bIre"]; },
         "not above black16bIre"},
        {"unknown system", [](nlohmann::json& j) { j["videoParameters"]["system"] = "SECAM"; }, "\"SECAM\""},
        {"not an object", [](nlohmann::json& j) { j = nlohmann::json::array(); }, "not a JSON object"},
    };
    for (const Case& c : cases) {
        nlohmann::json sidecar = Sidecar();
        c.change(sidecar);
        const std::string error = ErrorWith(sidecar);
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
    // Cut off in the middle of an object, so this fails in the JSON parser before any value can be
    // checked.
    testing::WriteText(tbc_.string() + ".json", "{\"videoParameters\": {");
    EXPECT_NE(OpenError(tbc_, {}).find("is not valid JSON"), std::string::npos);
}

// A file shorter than its sidecar says gives its whole fields, then a warning
// naming the file, the fields listed and the fields found.
TEST_F(TbcSidecars, AFileCutShortGivesTheWholeFieldsItHolds) {
    const std::vector<float> signal = Ramp(4 * TbcWidth * TbcHeight);
    // Replaces the two-field pair from SetUp with four fields and a sidecar that lists four.
    testing::WriteCapture(tbc_, CaptureKind::Tbc, signal, TbcRate, TbcWidth, TbcHeight);
    struct Case {
        std::uintmax_t bytes;
        std::string says; // empty: refused
    };
    const std::uintmax_t field = 2 * TbcWidth * TbcHeight;
    // Sizes must fall from case to case, as all of them cut the same file: growing it again would
    // fill the new part with zeros instead of the samples written. A field is 25600 bytes, so
    // 52199 bytes hold two and a remainder that is dropped, and 25599 hold none.
    const Case cases[] = {
        {3 * field, "holds 3 whole fields of the 4 its sidecar lists (76800 of 102400 bytes): the file is cut short"},
        {2 * field + 999, "holds 2 whole fields of the 4 its sidecar lists (52199 of 102400 bytes)"},
        {field - 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        fs::resize_file(tbc_, c.bytes);
        if (c.says.empty()) {
            const std::string error = OpenError(tbc_, {});
            EXPECT_NE(error.find("holds 25599 bytes, not one whole field of the 4 its sidecar lists"),
                      std::string::npos)
                << error;
            continue;
        }
        const auto source = OpenCapture(tbc_.string(), {});
        // The division rounds down, so a partial field at the end adds nothing to the expected
        // length.
        const auto fields = std::int64_t(c.bytes / field);
        EXPECT_EQ(source->Length(), fields * TbcWidth * TbcHeight);
        const std::vector<float> read = ReadAll(*source, 997);
        ASSERT_EQ(read.size(), std::size_t(fields * TbcWidth * TbcHeight));
        for (std::size_t i = 0; i < read.size(); ++i)
            ASSERT_EQ(read[i], float(testing::StoredValue(CaptureKind::Tbc, signal[i]))) << "sample " << i;
        // Taken after reading to the end; the warning is placed at the sample where the data
        // stopped, 38400 for three fields.
        const auto warnings = source->TakeWarnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].Position, std::int64_t(read.size()));
        // rfind with position 0 can match only at the very start, so this checks how the text
        // begins.
        EXPECT_EQ(warnings[0].Text.rfind(tbc_.string() + " ends at sample " + std::to_string(read.size()) + " (", 0),
                  0u)
            << warnings[0].Text;
        EXPECT_NE(warnings[0].Text.find(c.says), std::string::npos) << warnings[0].Text;
    }
}

TEST_F(TbcSidecars, EveryFieldObjectIsCounted) {
    nlohmann::json sidecar = Sidecar();
    sidecar["fields"] = nlohmann::json::array();
    for (int i = 0; i < 5000; ++i)
        sidecar["fields"].push_back({{"isFirstField", i % 2 == 0}, {"seqNo", i + 1}, {"medianBurstIRE", 20.5}});
    // Goes straight to the parser, with no capture file whose size would have to match 5000
    // fields. The objects carry several keys each, and the count must be of objects, not of what
    // is in them.
    std::istringstream text(sidecar.dump());
    EXPECT_EQ(ParseTbcSidecar(text, "x.tbc.json").Fields, 5000);
}

} // namespace
} // namespace chromaloom
