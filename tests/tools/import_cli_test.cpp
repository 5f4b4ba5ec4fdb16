// chromaloom-import as a user runs it: a capture in, numbered images and
// capture.json out, exit codes and messages; and chromaloom-decode on the
// images, which must show the colour bars that hacktv encoded.
#include "capture_files.h"
#include "file_bytes.h"
#include "hacktv_signal.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <stdexcept>

namespace chromaloom {
namespace {

namespace fs = std::filesystem;
using chromaloom::testing::FilesIn;

using testing::CaptureKind;

// A common capture rate: eight times the NTSC subcarrier.
constexpr double CaptureRate = 315e6 / 11;

// hacktv's bars at CaptureRate, in volts, made once for all tests. hacktv
// starts at the first line of a frame; a capture starts anywhere, so the first
// 10 ms (half a field) are cut off. What remains holds 4 whole PAL fields
// (from field 2) or 2 whole NTSC frames.
const std::vector<float>* Bars(bool pal) {
    // The map keeps a failed attempt as an empty optional, so a signal that could not be made is
    // not asked for again by the next test.
    static std::map<bool, std::optional<std::vector<float>>> made;
    if (!made.contains(pal)) {
        // The lengths leave whole pictures after the cut. PAL makes 100 ms, five 20 ms fields;
        // cutting 10 ms spoils the first and leaves four. NTSC makes 110 ms; the first 33.4 ms
        // frame is spoilt, and two more end at about 100.1 ms.
        const double nativeRate = pal ? testing::HacktvPalRate : testing::HacktvNtscRate;
        const auto native = testing::HacktvColourBars(pal, pal ? 0.1 : 0.11);
        if (native) {
            // The span only views the native samples, so it must be used while that buffer lives.
            // Cutting before resampling makes the capture's first sample the one at 10 ms.
            const auto cut = std::span(*native).subspan(std::size_t(0.010 * nativeRate));
            made[pal] = testing::Resample(cut, nativeRate, CaptureRate);
        } else {
            made[pal] = std::nullopt;
        }
    }
    // Null means that hacktv gave no signal. Otherwise the pointer stays good for the rest of the
    // run, because a std::map does not move its elements when others are added and nothing here
    // erases them.
    return made[pal] ? &*made[pal] : nullptr;
}

// Volts to the 0..1 of a capture's range, with headroom both sides, as a
// capture card's gain and offset would leave it.
std::vector<float> AsLevels(const std::vector<float>& volts) {
    // The scale maps -0.4 V to 0 and 0.85 V to 1. Blanking at 0 V becomes 0.32 and white at 0.7 V
    // becomes 0.88, so neither lies at an end of the range.
    std::vector<float> levels(volts.size());
    for (std::size_t i = 0; i < volts.size(); ++i)
        levels[i] = (volts[i] + 0.4f) / 1.25f;
    return levels;
}

// Image names as capture.json defines them, written out here rather than
// taken from the program.
std::string ImageName(int index) {
    // Six digits, the extension and the closing zero take 11 of the 16 bytes. Index 7 gives
    // 000007.bmp.
    char name[16];
    std::snprintf(name, sizeof name, "%06d.bmp", index);
    return name;
}

// A file that is absent or not JSON makes the parser throw, which googletest reports as a failure
// of the running test.
nlohmann::json ReadJson(const fs::path& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

// Red, green and blue of one pixel of a 24-bit BMP, row 0 at the top.
struct Rgb {
    int r, g, b;
};

// Reads the data offset, width and height from the BMP header, then finds the pixel in rows stored
// bottom up, each pixel as blue, green, red. A position outside the picture is not checked for, so
// x and y must lie within it.
Rgb PixelOf(const std::string& bmp, int x, int y) {
    const auto u32 = [&](std::size_t at) {
        // Each char becomes unsigned before it is widened; a byte of 0x80 or more would otherwise
        // be sign-extended where char is signed and spoil the higher bytes.
        return std::uint32_t(std::uint8_t(bmp[at])) | std::uint32_t(std::uint8_t(bmp[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(bmp[at + 2])) << 16 | std::uint32_t(std::uint8_t(bmp[at + 3])) << 24;
    };
    const std::size_t offset = u32(10), width = u32(18), height = u32(22);
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, and (15 + 3) with
    // its low two bits cleared gives 16.
    const std::size_t stride = (3 * width + 3) & ~std::size_t{3};
    const std::size_t at = offset + (height - 1 - std::size_t(y)) * stride + 3 * std::size_t(x);
    return {std::uint8_t(bmp[at + 2]), std::uint8_t(bmp[at + 1]), std::uint8_t(bmp[at])};
}

// hacktv's bars from the left: white, yellow, cyan, green, magenta, red, blue, black.
constexpr bool BarLit[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};

// Gives each test a temporary folder of its own for captures and output, with helpers that make
// captures, run the tools in that folder and check what came out.
class ImportCli : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "chromaloom-import-XXXXXX").string();
        // mkdtemp writes the folder's real name over the X's in place, so it needs the string's
        // own writable buffer. If it fails, the assertion ends SetUp and the test body does not
        // run.
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        work_ = name;
        // The output folder is only named here, not created. Tests that need it beforehand create
        // it, and those that import twice rename or remove it in between.
        out_ = work_ / "out";
    }
    void TearDown() override { fs::remove_all(work_); }

    // Adds the output folder as the last argument, so callers pass the options followed by the
    // capture. Runs that need standard input or no output folder call RunProgram directly.
    testing::ProgramResult Import(std::vector<std::string> args) {
        args.push_back(out_.string());
        return testing::RunProgram(CHROMALOOM_IMPORT, args, work_);
    }

    // hacktv's bars as a capture of `kind` in the work folder.
    fs::path BarsCapture(bool pal, CaptureKind kind, const std::string& name = "bars") {
        // Tests skip before this point if hacktv is not installed, so a null here is a real
        // failure and throws instead of skipping.
        const auto* volts = Bars(pal);
        if (volts == nullptr)
            throw std::runtime_error("hacktv is installed but gave no signal");
        // The extension matters: without --format the import tells the sample format from it, and
        // the index is expected to record the same word.
        const fs::path path = work_ / (name + "." + testing::ExtensionOf(kind));
        testing::WriteCapture(path, kind, AsLevels(*volts), CaptureRate);
        return path;
    }

    // A failed import: exit 1, a message naming the input that says `says`, no index.
    void ExpectFailure(const testing::ProgramResult& r, const fs::path& input, const std::string& says) {
        EXPECT_EQ(r.exitCode, 1) << r.err;
        // Searching backwards from position 0 can match only at position 0, so this tests for a
        // prefix without scanning the whole message.
        EXPECT_EQ(r.err.rfind("chromaloom-import: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(input.string()), std::string::npos) << "the input is named: " << r.err;
        EXPECT_NE(r.err.find(says), std::string::npos) << "'" << says << "' not in: " << r.err;
        // This holds only if the output folder had no index before the run, so callers that repeat
        // imports must clear the folder first.
        EXPECT_FALSE(fs::exists(out_ / "capture.json"));
    }

    // Decodes an imported image and looks at each bar in the middle of the picture.
    void ExpectBars(const fs::path& image, bool pal) {
        const fs::path decoded = work_ / "decoded.bmp";
        // The image and the decoded file come last. PAL runs without options; for NTSC the system
        // and the subcarrier are put in front of the two paths.
        std::vector<std::string> args = {image.string(), decoded.string()};
        if (!pal)
            args.insert(args.begin(), {"--system", "ntsc", "--subcarrier", "3579545"});
        const auto d = testing::RunProgram(CHROMALOOM_DECODE, args, work_);
        ASSERT_EQ(d.exitCode, 0) << d.err;
        std::ifstream in(decoded, std::ios::binary);
        const std::string bmp{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Both rows lie well inside the picture: 150 of the 312 in a PAL field image, 300 of the
        // 525 in an NTSC frame image.
        const int row = pal ? 150 : 300;
        // hacktv's bars fill 52 us from 10.5 us (PAL) or 9.2 us (NTSC) after 0H.
        const double activeStart = pal ? 10.5 : 9.2, activeLength = 52; // us
        for (int bar = 0; bar < 8; ++bar) {
            // The column is the bar's centre in microseconds times 15 samples per microsecond. PAL
            // bar 0 is at 10.5 + 3.25 = 13.75 us, column 206; bar 7 is at 59.25 us, column 888. A
            // bar is 97.5 columns wide, so its centre is far from the colour edges.
            const int x = int((activeStart + activeLength * (bar + 0.5) / 8) * 15);
            const Rgb p = PixelOf(bmp, x, row);
            const int got[3] = {p.r, p.g, p.b};
            // A lit channel must exceed 120 and an unlit one stay below 40. The wide gap allows
            // for errors in gain and saturation, while a swapped or missing colour still fails.
            for (int channel = 0; channel < 3; ++channel) {
                if (BarLit[bar][channel])
                    EXPECT_GT(got[channel], 120) << "bar " << bar << " channel " << channel;
                else
                    EXPECT_LT(got[channel], 40) << "bar " << bar << " channel " << channel;
            }
        }
    }

    fs::path work_, out_;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and must
// therefore leave the test body itself. It has to come before the first use of the bars.
#define SKIP_WITHOUT_HACKTV()                                                                                          \
    if (!testing::HacktvInstalled())                                                                                   \
    GTEST_SKIP() << "hacktv is not installed (scripts/common.sh installs it)"

// One row of the parameterized test. The flags leave out the capture's path, which the test adds
// after writing the file, and the name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct BarsCase {
    const char* name;
    bool pal;
    CaptureKind kind;
    std::vector<std::string> flags;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// BarsCase; without it a failing case would be printed as raw bytes.
void PrintTo(const BarsCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes only the parameter interface from googletest, since ImportCli already derives from Test
// and TestWithParam would bring in a second Test base.
class HacktvBars : public ImportCli, public ::testing::WithParamInterface<BarsCase> {};

TEST_P(HacktvBars, ImportThenDecodeGivesTheBars) {
    SKIP_WITHOUT_HACKTV();
    const BarsCase& c = GetParam();
    const fs::path capture = BarsCapture(c.pal, c.kind);
    std::vector<std::string> args = c.flags;
    args.push_back(capture.string());
    const auto r = Import(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(chromaloom::testing::IsOnlyTheReport(r.err)) << r.err;

    // A PAL image holds one field and an NTSC image a whole frame, which is why the counts and the
    // heights checked below differ.
    const int images = c.pal ? 4 : 2;
    const auto index = ReadJson(out_ / "capture.json");
    std::set<std::string> expectedFiles = {"capture.json"};
    for (int i = 0; i < images; ++i)
        expectedFiles.insert(ImageName(i));
    // Comparing the whole set also catches surplus files, such as an extra image or a temporary
    // file left behind.
    EXPECT_EQ(FilesIn(out_), expectedFiles);
    EXPECT_EQ(index["system"], c.pal ? "pal" : "ntsc");
    EXPECT_EQ(index["rate"], 15000000);
    // At 15 MHz a 64 us PAL line is exactly 960 samples. An NTSC line is about 953.3, yet the
    // image width is the same.
    EXPECT_EQ(index["width"], 960);
    EXPECT_EQ(index["height"], c.pal ? 312 : 525);
    EXPECT_EQ(index["input"]["file"], capture.string());
    EXPECT_EQ(index["input"]["format"], testing::ExtensionOf(c.kind));
    EXPECT_NEAR(index["input"]["rate"].get<double>(), CaptureRate, 1);
    // The signal was resampled between exactly known rates, so the measured clock error must be
    // close to zero.
    EXPECT_NEAR(index["clock_offset_ppm"].get<double>(), 0, 2);
    ASSERT_EQ(index["images"].size(), std::size_t(images));
    for (int i = 0; i < images; ++i) {
        const auto& image = index["images"][std::size_t(i)];
        EXPECT_EQ(image["index"], i);
        EXPECT_EQ(image["file"], ImageName(i));
        // The cut falls inside field 1, so the PAL images begin with field 2 and their parities
        // run 2, 1, 2, 1. An NTSC frame image has parity 1 throughout.
        EXPECT_EQ(image["parity"], c.pal ? 2 - i % 2 : 1) << "image " << i;
        EXPECT_EQ(image["lines_flywheeled"], 0) << "image " << i;
    }

    ExpectBars(out_ / "000000.bmp", c.pal);
}

// The --count of each row equals the number of whole images in the signal. The PAL rows leave out
// --system. The lambda turns each row's name into the test's suffix, as in
// ImportThenDecodeGivesTheBars/pal_u8.
INSTANTIATE_TEST_SUITE_P(
    Captures, HacktvBars,
    ::testing::Values(
        BarsCase{"pal_u8", true, CaptureKind::U8, {"--input-rate", "28636363.636", "--count", "4"}},
        BarsCase{
            "ntsc_u8", false, CaptureKind::U8, {"--system", "ntsc", "--input-rate", "28636363.636", "--count", "2"}},
        BarsCase{
            "pal_flac_placeholder_rate", true, CaptureKind::Flac, {"--input-rate", "28636363.636", "--count", "4"}},
        BarsCase{
            "ntsc_f32", false, CaptureKind::F32, {"--system", "ntsc", "--input-rate", "28636363.636", "--count", "2"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ImportCli, BadCapturesFailWithAMessageAndNoIndex) {
    SKIP_WITHOUT_HACKTV();
    const fs::path silence = work_ / "silence.u8", noise = work_ / "noise.u8";
    // 0.2 s is ten PAL fields, so silence and noise must fail for want of sync and not for being
    // too short.
    const std::vector<float> flat(std::size_t(CaptureRate * 0.2), 0.3f);
    testing::WriteCapture(silence, CaptureKind::U8, flat, CaptureRate);
    // The fixed seed gives the same noise on each run with a given standard library, so a failure
    // can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(0, 1);
    std::vector<float> hiss(flat.size());
    for (float& level : hiss)
        level = uniform(random);
    testing::WriteCapture(noise, CaptureKind::U8, hiss, CaptureRate);
    const fs::path pal = BarsCapture(true, CaptureKind::U8, "pal");
    const fs::path silentFlac = work_ / "silence.flac";
    testing::WriteCapture(silentFlac, CaptureKind::Flac, flat, CaptureRate);
    const fs::path tiny = work_ / "tiny.u8";
    testing::WriteCapture(tiny, CaptureKind::U8, std::vector<float>(1000, 0.3f), CaptureRate);
    // Cut inside the first whole field: 25 ms of a capture that starts 10 ms into a frame.
    const fs::path cut = work_ / "cut.u8";
    fs::copy_file(pal, cut);
    // A u8 sample is one byte, so the sample count serves as the file size: 715909 bytes. The
    // first whole field would run from 10 to 30 ms of the capture. At 25 ms it is unfinished,
    // though the file is longer than one field and so passes the length check.
    fs::resize_file(cut, std::size_t(0.025 * CaptureRate));
    const std::string rate = "28636363.636";

    // The input is kept apart from the options because it is added last and must also appear in
    // the message. The figures expected below follow from the rate: 64 us at 28636363.636 Hz is
    // 1832.73 samples, 20 ms is 572727.27, rounded up to 572728, and 14318181 Hz is half the true
    // rate, hence 50.0 %.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        fs::path input;
        std::string says;
    };
    // What is wrong in the capture's terms, then the option to check.
    const std::vector<Case> cases = {
        {"silence", {"--input-rate", rate}, silence, "sync"},
        {"noise", {"--input-rate", rate}, noise, "sync"},
        {"wrong system",
         {"--system", "ntsc", "--input-rate", rate},
         pal,
         "NTSC was asked for, but the capture's vertical intervals lie 312.5 lines apart, as PAL fields do; "
         "is --system right?"},
        {"rate far off",
         {"--input-rate", "14318181"},
         pal,
         "The capture is to be read at 14318181 Hz, but its line syncs lie 1832.73 samples apart, which as PAL "
         "lines (64.000 us) make 28636363.636 Hz, eight times the NTSC subcarrier: the two rates differ by 50.0 %; "
         "is --input-rate right?"},
        {"wrong sample format",
         {"--format", "s16"},
         pal,
         "The samples do not look like s16: read as s16 they jump about like noise, while read as u8 they follow a "
         "video signal; the capture looks like u8; give the right one with --format"},
        {"raw without a rate, none measured",
         {},
         silence,
         "A raw u8 capture does not store its rate; nor do its samples tell it: no regular line sync was found in "
         "them; give it with --input-rate HZ"},
        {"placeholder rate, none measured", {}, silentFlac, "placeholder"},
        {"too short for a field",
         {"--input-rate", rate},
         tiny,
         "The capture holds 1000 samples (34.9 us at 28636363.636 Hz); one PAL field takes 572728 (20.0 ms)"},
        {"too short for a field at any rate", {}, tiny, "fewer than one field takes at any rate"},
        {"unknown extension", {}, work_ / "capture.bin", "give it with --format"},
        {"missing file",
         {"--input-rate", rate},
         work_ / "missing.u8",
         "Cannot open " + (work_ / "missing.u8").string() + ": No such file"},
        {"truncated before a whole field", {"--input-rate", rate}, cut, "ends before its first whole field"},
        {"start beyond the end", {"--input-rate", rate, "--start", "9"}, pal, "the capture ends before image 9; is --start right?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(c.input.string());
        ExpectFailure(Import(args), c.input, c.says);
        // Clears whatever the case left, so that the next case's check for a missing index speaks
        // of its own run.
        fs::remove_all(out_);
    }
}

// Standard input as the capture: the same images and index as the file gives,
// even through FLAC damage, whose frames are read as silence so that the later
// images keep their places. The format must be given, and a .tbc cannot come
// through a pipe.
TEST_F(ImportCli, ACaptureReadsFromStandardInput) {
    SKIP_WITHOUT_HACKTV();
    const std::string rate = "28636363.636";
    for (const CaptureKind kind : {CaptureKind::U8, CaptureKind::Flac}) {
        const std::string format = testing::ExtensionOf(kind);
        SCOPED_TRACE(format);
        const fs::path capture = BarsCapture(true, kind);
        if (kind == CaptureKind::Flac) {
            std::vector<std::uint8_t> bytes = testing::ReadBytes(capture);
            // Overwrites eight bytes a third of the way in, keeping the file's length. Both the
            // run from the file and the run from standard input read this same damaged capture.
            std::fill_n(bytes.begin() + std::ptrdiff_t(bytes.size() / 3), 8, 0xA5);
            // The stream is a temporary, closed and flushed at the end of the statement, so the
            // import that follows reads the complete file.
            std::ofstream(capture, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        ASSERT_EQ(Import({"--input-rate", rate, capture.string()}).exitCode, 0);
        const fs::path fromFile = work_ / "from-file";
        // Moving the first result away frees the output folder for the second run, which would
        // otherwise be refused because an index is already there.
        fs::rename(out_, fromFile);
        std::vector<std::string> args = {"--format", format, "--input-rate", rate, "-", out_.string()};
        const auto r = testing::RunProgram(CHROMALOOM_IMPORT, args, work_, capture);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(FilesIn(out_), FilesIn(fromFile));
        for (const auto& name : FilesIn(fromFile)) {
            // The two indexes cannot be equal as files, because each names its input. Images are
            // compared byte by byte, and the indexes by their image lists below.
            if (name != "capture.json") {
                EXPECT_TRUE(testing::ReadBytes(out_ / name) == testing::ReadBytes(fromFile / name)) << name;
            }
        }
        auto index = ReadJson(out_ / "capture.json"), fileIndex = ReadJson(fromFile / "capture.json");
        EXPECT_EQ(index["input"]["file"], "-");
        EXPECT_EQ(index["images"], fileIndex["images"]);
        EXPECT_EQ(index["images"].size(), 4u);
        fs::remove_all(out_);
        fs::remove_all(fromFile);
    }

    const fs::path capture = BarsCapture(true, CaptureKind::U8);
    const auto noFormat =
        testing::RunProgram(CHROMALOOM_IMPORT, {"--input-rate", rate, "-", out_.string()}, work_, capture);
    // Exit 2 marks an error in the command line. The .tbc run below has a valid command line but a
    // capture that cannot be read this way, so it exits with 1.
    EXPECT_EQ(noFormat.exitCode, 2);
    EXPECT_NE(noFormat.err.find("--format: is needed to read a capture from standard input"), std::string::npos)
        << noFormat.err;
    const auto tbc = testing::RunProgram(CHROMALOOM_IMPORT, {"--format", "tbc", "-", out_.string()}, work_, capture);
    EXPECT_EQ(tbc.exitCode, 1);
    EXPECT_NE(tbc.err.find("A .tbc capture cannot be read from standard input"), std::string::npos) << tbc.err;
    EXPECT_FALSE(fs::exists(out_ / "capture.json"));
}

// The bars as 24-bit WAV and FLAC give the images the 16-bit FLAC gives.
TEST_F(ImportCli, SoundFilesOfAnyWidthImportAlike) {
    SKIP_WITHOUT_HACKTV();
    const std::vector<float> levels = AsLevels(*Bars(true));
    // The sample width goes into the file name, so the 16-bit and 24-bit FLAC captures are
    // separate files, bars16.flac and bars24.flac.
    const auto import = [&](CaptureKind kind, int bits) {
        const fs::path capture = work_ / ("bars" + std::to_string(bits) + "." + testing::ExtensionOf(kind));
        testing::WriteSoundCapture(capture, kind, levels, CaptureRate, bits);
        return Import({"--input-rate", "28636363.636", "--count", "2", capture.string()});
    };
    const auto r16 = import(CaptureKind::Flac, 16);
    ASSERT_EQ(r16.exitCode, 0) << r16.err;
    const fs::path sixteen = work_ / "16-bit";
    // The 16-bit result is the reference and must leave the output folder before the loop imports
    // into it.
    fs::rename(out_, sixteen);
    for (const CaptureKind kind : {CaptureKind::Wav, CaptureKind::Flac}) {
        SCOPED_TRACE(testing::ExtensionOf(kind));
        const auto r = import(kind, 24);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(FilesIn(out_), FilesIn(sixteen));
        for (const char* name : {"000000.bmp", "000001.bmp"})
            EXPECT_TRUE(testing::ReadBytes(out_ / name) == testing::ReadBytes(sixteen / name)) << name;
        fs::remove_all(out_);
    }
}

TEST_F(ImportCli, StartAndCountGiveTheSameImagesUnderTheSameNames) {
    SKIP_WITHOUT_HACKTV();
    const fs::path capture = BarsCapture(true, CaptureKind::U8);
    ASSERT_EQ(Import({"--input-rate", "28636363.636", capture.string()}).exitCode, 0);
    const fs::path all = work_ / "all";
    fs::rename(out_, all);
    const auto r = Import({"--input-rate", "28636363.636", "--start", "1", "--count", "2", capture.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(FilesIn(out_), (std::set<std::string>{"000001.bmp", "000002.bmp", "capture.json"}));
    for (const char* name : {"000001.bmp", "000002.bmp"})
        EXPECT_TRUE(testing::ReadBytes(out_ / name) == testing::ReadBytes(all / name)) << name;
    const auto index = ReadJson(out_ / "capture.json"), allIndex = ReadJson(all / "capture.json");
    ASSERT_EQ(index["images"].size(), 2u);
    // Images are numbered from the start of the capture and not of the run, so the first entry
    // after --start 1 equals entry 1 of the full import, index and file name included.
    EXPECT_EQ(index["images"][0], allIndex["images"][1]);
    EXPECT_EQ(index["images"][1], allIndex["images"][2]);
}

// hacktv's PAL bars as line-locked fields at four times the subcarrier: each
// field 313 whole lines of 1135 samples, the first from line 1, the second from
// line 313, so that one line of every frame is stored twice.
TEST_F(ImportCli, LineLockedFieldsImportWithTheLevelsTheirSidecarStates) {
    SKIP_WITHOUT_HACKTV();
    // At this rate a 64 us line is 1135.0064 samples, slightly more than the 1135 stored for each.
    constexpr double Rate = 17734475;
    constexpr int Fields = 6;
    // The last stored line ends exactly at 0.120 s, so the extra millisecond keeps the reads below
    // within the resampled signal.
    const auto native = testing::HacktvColourBars(true, Fields * 0.020 + 0.001);
    ASSERT_TRUE(native);
    const std::vector<float> volts = testing::Resample(*native, testing::HacktvPalRate, Rate);
    std::vector<float> levels;
    for (int field = 0; field < Fields; ++field) {
        const int firstLine = field / 2 * 625 + field % 2 * 312;
        for (int row = 0; row < 313; ++row) {
            const auto start = std::size_t(std::lround((firstLine + row) * Rate * 64e-6));
            for (std::size_t k = start; k < start + 1135; ++k)
                levels.push_back(0.25f + volts[k] / 0.7f * 0.5f); // blanking 0.25, white 0.75 of 16 bits
        }
    }
    const fs::path tbc = work_ / "fields.tbc";
    testing::WriteCapture(tbc, CaptureKind::Tbc, levels, Rate, 1135, 313);

    // The refused run comes first and leaves no index, so the next import can use the same output
    // folder.
    auto r = Import({"--system", "ntsc", tbc.string()});
    ExpectFailure(r, tbc, "the capture's sidecar says it is PAL, but NTSC was asked for; is --system right?");
    r = Import({tbc.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto index = ReadJson(out_ / "capture.json");
    EXPECT_EQ(index["system"], "pal");
    EXPECT_EQ(index["input"]["format"], "tbc");
    // No --input-rate is given, so this exact comparison shows that the sidecar's rate is taken
    // over unchanged.
    EXPECT_EQ(index["input"]["rate"], Rate);
    EXPECT_EQ(index["levels"]["blanking"], testing::StoredValue(CaptureKind::Tbc, 0.25));
    // Every stored field, the first starting at its broad pulse, in order.
    ASSERT_EQ(index["images"].size(), std::size_t(Fields));
    // The stored fields begin with the first of a frame, so the parities run 1, 2, 1, 2, 1, 2,
    // unlike the other PAL captures, which begin with 2.
    for (int field = 0; field < Fields; ++field)
        EXPECT_EQ(index["images"][field]["parity"], 1 + field % 2) << field;
    ExpectBars(out_ / index["images"][0]["file"].get<std::string>(), true);
}

TEST_F(ImportCli, ALyingSidecarIsRefused) {
    // Two line-locked fields of 1135 x 313 with one field too few in its sidecar.
    const fs::path tbc = work_ / "fields.tbc";
    testing::WriteCapture(tbc, CaptureKind::Tbc, std::vector<float>(2 * 1135 * 313, 0.3f), 17734475);
    // Replaces the sidecar, whose name is the capture's full name with .json added. It now
    // describes 1 field, while the file holds 2 x 1135 x 313 = 710510 samples. The samples are
    // flat, so no hacktv is needed.
    testing::WriteText(tbc.string() + ".json", testing::TbcSidecar(17734475, 1135, 313, 1, true).dump());
    ExpectFailure(Import({tbc.string()}), tbc, "describes 1 fields of 1135 x 313 samples");
    // This sidecar is valid JSON but lacks the sample rate, and the message must name the missing
    // key by its full path.
    testing::WriteText(tbc.string() + ".json", "{\"videoParameters\": {\"fieldWidth\": 1135}, \"fields\": []}");
    ExpectFailure(Import({tbc.string()}), tbc, "videoParameters.sampleRate");
    EXPECT_EQ(FilesIn(out_), std::set<std::string>{});
}

// A raw capture without --input-rate and --system: read at the rate and
// in the system its samples measure, which the tool tells and the index
// and --probe record.
TEST_F(ImportCli, ARawCaptureIsReadAsMeasured) {
    SKIP_WITHOUT_HACKTV();
    const fs::path capture = BarsCapture(false, CaptureKind::U8);
    const auto r = Import({"--count", "2", capture.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.rfind("chromaloom-import: " + capture.string() +
                              ": measured 28636363.636 Hz, eight times the NTSC subcarrier (its ",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("NTSC (vertical intervals 262.5 lines apart)\n"), std::string::npos) << r.err;
    const auto index = ReadJson(out_ / "capture.json");
    EXPECT_EQ(index["system"], "ntsc");
    EXPECT_EQ(index["height"], 525);
    // A thousandth of a hertz is far closer than the 1 Hz allowed where the rate is given, so the
    // index must hold the exact subcarrier multiple and not a merely similar measurement.
    EXPECT_NEAR(index["input"]["rate"].get<double>(), CaptureRate, 1e-3);
    EXPECT_NEAR(index["clock_offset_ppm"].get<double>(), 0, 2);

    // The probe takes no output folder and prints its JSON to standard output, so it bypasses
    // Import.
    const auto probe = testing::RunProgram(CHROMALOOM_IMPORT, {"--probe", capture.string()}, work_);
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_NEAR(nlohmann::json::parse(probe.out)["input_rate"].get<double>(), CaptureRate, 1e-3);
}

TEST_F(ImportCli, AFinishedImportIsNeverOverwritten) {
    fs::create_directories(out_);
    // The presence of capture.json marks a finished import; an empty object is enough to be
    // refused.
    testing::WriteText(out_ / "capture.json", "{}");
    const fs::path capture = work_ / "x.u8";
    // 30 ms is longer than a PAL field, so the capture's length does not give a reason to fail.
    testing::WriteCapture(capture, CaptureKind::U8, std::vector<float>(std::size_t(0.03 * CaptureRate), 0.5f),
                          CaptureRate);
    const auto r = Import({"--input-rate", "28636363", capture.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("already holds an import"), std::string::npos) << r.err;
    EXPECT_EQ(FilesIn(out_), std::set<std::string>{"capture.json"});
}

TEST_F(ImportCli, ACaptureInItsOwnOutputFolderIsNeverOverwritten) {
    fs::create_directories(out_);
    // The capture bears the name of the second image, so a check of the first name alone would
    // miss the clash. With that extension the format has to be given by --format.
    const fs::path capture = out_ / "000001.bmp";
    testing::WriteCapture(capture, CaptureKind::U8, std::vector<float>(std::size_t(0.03 * CaptureRate), 0.5f),
                          CaptureRate);
    const auto before = fs::file_size(capture);
    const auto r = Import({"--input-rate", "28636363", "--format", "u8", capture.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("under a name the run's output takes there"), std::string::npos) << r.err;
    EXPECT_EQ(FilesIn(out_), std::set<std::string>{"000001.bmp"});
    // The name alone would still be there if the file had been truncated or rewritten, so its size
    // is compared too.
    EXPECT_EQ(fs::file_size(capture), before);
}

// The file x.u8 is not created. A missing capture gives exit 1 in the tests above, so 2 shows that
// the command line was refused and not the capture.
TEST_F(ImportCli, UsageErrorsExitWith2) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--rate", "15e6", "x.u8"},
        {"--rate", "500000", "x.u8"},
        {"--system", "secam", "x.u8"},
        {"--format", "mp4", "x.u8"},
        {"--input-rate", "-28636363", "x.u8"},
        {"--input-rate", "1e7", "x.u8"},
        {"--count", "0", "x.u8"},
        {"--start", "-1", "x.u8"},
    };
    for (const auto& args : cases) {
        // Called directly because Import would add an output folder, and the first case has to run
        // with no arguments at all.
        const auto r = testing::RunProgram(CHROMALOOM_IMPORT, args, work_);
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args) << ": " << r.err;
        EXPECT_FALSE(fs::exists(out_));
    }
    // Help that was asked for is a success: it goes to standard output, with exit code 0.
    const auto help = testing::RunProgram(CHROMALOOM_IMPORT, {"--help"}, work_);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--input-rate"), std::string::npos);
}

} // namespace
} // namespace chromaloom
