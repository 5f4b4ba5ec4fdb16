// chromaloom-decode as a user runs it: files in, files out, exit codes and messages.
#include "capture_index.h"
#include "composite_signal.h"
#include "file_bytes.h"
#include "golden_cases.h"
#include "pseudo_terminal.h"
#include "progress_line.h"
#include "run_program.h"
#include "small_file_system.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare environ; it is handed to posix_spawn so that the child
// inherits the test's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using chromaloom::testing::ReadFile;
using chromaloom::testing::FilesIn;

// The constant hides the function of the same name in chromaloom::testing, so the function has to
// be called with its full qualification.
const fs::path GoldenDir = chromaloom::testing::GoldenDir();
using chromaloom::testing::GoldenCase;

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before a program is started on it.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// What one run left behind. exitCode stays -1 when the program did not start or was ended by a
// signal, so it cannot be mistaken for a real exit code.
struct Result {
    int exitCode = -1;
    std::string out, err;
};

// Each test gets a fresh folder: out/ receives the program's files, and its
// stdout and stderr are captured beside it.
class DecodeCli : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "chromaloom-cli-XXXXXX").string();
        // mkdtemp replaces the six X's in place, which is why it gets the string's own writable
        // buffer and why the name is used only afterwards.
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        work_ = name;
        // Kept apart from the captured stdout and stderr, so that a listing of this folder shows
        // what the program itself left there, temporary files included.
        outDir_ = work_ / "out";
        fs::create_directory(outDir_);
    }
    void TearDown() override { fs::remove_all(work_); }

    // Starts the program: its stdout goes to a file, its stderr to a file or
    // to `terminal` where one is given. Gives 0 if it cannot start.
    pid_t Start(const std::vector<std::string>& args, int terminal = -1) {
        // argv below points into these strings, so the vector must be complete before the pointers
        // are taken and must live until posix_spawn returns. Adding a string later could move them
        // all.
        std::vector<std::string> argvText = {CHROMALOOM_DECODE};
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argvText)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        const std::string outFile = (work_ / "stdout").string(), errFile = (work_ / "stderr").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // With a terminal no stderr file is written, so the caller has to read the messages from
        // the terminal's other end.
        if (terminal >= 0)
            posix_spawn_file_actions_adddup2(&actions, terminal, STDERR_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << argv[0];
            return 0;
        }
        return pid;
    }

    // Waits for a process from Start and collects its result. The output files are read only after
    // the process has ended, when they are complete. A pid of 0, Start's sign of failure, gives
    // the default Result, since waitpid would take 0 to mean any child of the process group.
    Result Finish(pid_t pid) {
        Result result;
        if (pid == 0)
            return result;
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadFile(work_ / "stdout");
        result.err = ReadFile(work_ / "stderr");
        return result;
    }

    // Runs the program to its end. A second call in the same test truncates the captured stdout
    // and stderr, so each Result holds the output of its own run only.
    Result Decode(const std::vector<std::string>& args) { return Finish(Start(args)); }

    // A picture large enough that writing it takes a while: 24 MB of colour.
    fs::path LargeInput() {
        const fs::path path = work_ / "large.bmp";
        chromaloom::SourceImage image(2048, 4096);
        // Each row has one level, its number modulo 256: row 300 is filled with 44.
        for (int y = 0; y < image.Height(); ++y)
            std::fill_n(image.Row(y), image.Width(), std::uint8_t(y));
        const auto bytes = chromaloom::EncodeBmp8(image);
        WriteFile(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }

    fs::path work_, outDir_;
};

// The parameter is a golden case and whether to add --reference. WithParamInterface is used
// instead of TestWithParam because DecodeCli already derives from ::testing::Test, which must not
// be inherited twice.
class Golden : public DecodeCli, public ::testing::WithParamInterface<std::tuple<GoldenCase, bool>> {};

// A stale file sits at the output path: a successful decode replaces it, a
// failed one leaves it as it was. Either way nothing else is left behind.
TEST_P(Golden, WritesTheExpectedFileOrFailsWithTheMessage) {
    const auto& [c, reference] = GetParam();
    const fs::path output = outDir_ / "out.bmp";
    WriteFile(output, "stale");
    std::vector<std::string> args = c.Flags;
    if (reference)
        args.push_back("--reference");
    args.push_back((GoldenDir / c.Input).string());
    args.push_back(output.string());
    const Result r = Decode(args);

    // This has to be tested before ExpectsError(), since a refused option exits with 2 and names
    // the range, whereas a failed decode exits with 1 and gives the message from the table.
    if (c.Flags == std::vector<std::string>{"--rate", "0"}) {
        // The decoder's own refusal of a zero rate: the command line refuses
        // the option before the decoder sees it.
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("--rate: 0 is outside the accepted range, 1000000 to 2147483647 Hz"), std::string::npos)
            << r.err;
        EXPECT_EQ(ReadFile(output), "stale");
    } else if (c.ExpectsError()) {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.ErrorMessage()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.Input), std::string::npos) << "the message names the input: " << r.err;
        EXPECT_EQ(ReadFile(output), "stale");
    } else {
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // EXPECT_TRUE on the comparison keeps a mismatch from printing two whole bitmaps, as
        // EXPECT_EQ would.
        EXPECT_TRUE(ReadFile(output) == ReadFile(GoldenDir / c.Expected)) << "output differs from " << c.Expected;
    }
    // The listing must hold the output alone, so a temporary file left behind fails the test on
    // the good and the bad paths alike.
    EXPECT_EQ(FilesIn(outDir_), std::set<std::string>{"out.bmp"});
}

// Combine runs each case twice, without and with --reference, against the same expected file. The
// suffix keeps the test names unique, as GoogleTest demands: a case named bars would give bars and
// bars_reference.
INSTANTIATE_TEST_SUITE_P(
    Cases, Golden, ::testing::Combine(::testing::ValuesIn(chromaloom::testing::ReadGoldenCases()), ::testing::Bool()),
    [](const auto& p) { return std::get<0>(p.param).Name + (std::get<1>(p.param) ? "_reference" : ""); });

TEST_F(DecodeCli, OutputDirDecodesEveryGoodInputAndFailsForTheBadOne) {
    const fs::path broken = work_ / "broken.bmp";
    WriteFile(broken, "this is not a bitmap");
    // The bad input stands between two good ones, so the run has to go on after the failure to
    // write the last picture. The exit code still has to report it.
    const Result r = Decode({"--output-dir", outDir_.string(), (GoldenDir / "inputs/random_960x20.bmp").string(),
                             broken.string(), (GoldenDir / "inputs/random_52x7.bmp").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("broken.bmp"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("random_"), std::string::npos) << "only the bad input is reported: " << r.err;
    EXPECT_EQ(FilesIn(outDir_), (std::set<std::string>{"random_960x20.bmp", "random_52x7.bmp"}));
    EXPECT_TRUE(ReadFile(outDir_ / "random_960x20.bmp") == ReadFile(GoldenDir / "expected/random_960x20.bmp"));
    // Outputs take the name of their input, while the expected file carries a longer name of its
    // own.
    EXPECT_TRUE(ReadFile(outDir_ / "random_52x7.bmp") == ReadFile(GoldenDir / "expected/random_52x7_min_width.bmp"));
}

TEST_F(DecodeCli, AFailedDecodeLeavesTheExistingOutputAlone) {
    const fs::path notABitmap = work_ / "notes.bmp";
    // The text starts with BM, the signature of a bitmap, so a look at the first two bytes is not
    // enough to turn it down.
    WriteFile(notABitmap, "BM but not really a bitmap");
    const fs::path output = outDir_ / "picture.bmp";
    // Two kinds of failure: an input that opens but holds no bitmap, and one that does not exist.
    for (const fs::path& input : {notABitmap, work_ / "missing.bmp"}) {
        SCOPED_TRACE(input);
        // Written again for each input, so that the second round does not depend on what the first
        // one left.
        WriteFile(output, "the user's picture");
        const Result r = Decode({input.string(), output.string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(input.filename().string()), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(output), "the user's picture");
        EXPECT_EQ(FilesIn(outDir_), std::set<std::string>{"picture.bmp"});
    }
}

TEST_F(DecodeCli, RefusesToReplaceItsInput) {
    const fs::path input = outDir_ / "capture.bmp";
    fs::copy_file(GoldenDir / "inputs/random_960x20.bmp", input);
    const auto before = ReadFile(input);
    // Two ways to arrive at the input: a path that differs from it as text through the extra "."
    // and an output folder in which the derived name lands on the input. Comparing the two
    // arguments as strings would catch neither.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{input.string(), (outDir_ / "." / "capture.bmp").string()},
          std::vector<std::string>{"--output-dir", outDir_.string(), input.string()}}) {
        const Result r = Decode(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("is the input file itself"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(input), before);
        EXPECT_EQ(FilesIn(outDir_), std::set<std::string>{"capture.bmp"});
    }
}

// A disk that cannot take the picture: the message names the file and the
// reason, an existing file of that name is kept, nothing else is left.
TEST_F(DecodeCli, FailingDisksCostNothing) {
    const std::string input = (GoldenDir / "inputs/pal_bars_960x312.bmp").string();
    // Both file systems are local objects, so they are unmounted when the test returns or skips,
    // before TearDown removes the folder they are mounted on.
    chromaloom::testing::SmallFileSystem full(work_ / "full");
    chromaloom::testing::SmallFileSystem readOnly(work_ / "readonly");
    if (!full.Mounted() || !readOnly.Mounted())
        GTEST_SKIP() << "cannot mount a small file system here";
    // The small picture goes in first and takes up room in the 4 KiB file system. The decoded one,
    // 960 x 312 pixels of three bytes or 898560 bytes, cannot fit. The read-only system has to be
    // filled before it is remounted.
    WriteFile(full.Path() / "picture.bmp", "the user's picture");
    WriteFile(readOnly.Path() / "picture.bmp", "the user's picture");
    ASSERT_TRUE(readOnly.MakeReadOnly());
    // A folder stands where the last case wants its output file.
    fs::create_directory(outDir_ / "picture.bmp");
    struct Case {
        fs::path output;
        const char* reason;
    };
    for (const Case& c : {Case{full.Path() / "picture.bmp", "No space left on device"},
                          Case{readOnly.Path() / "picture.bmp", "Read-only file system"},
                          Case{work_ / "missing" / "picture.bmp", "No such file or directory"},
                          Case{outDir_ / "picture.bmp", "Is a directory"}}) {
        SCOPED_TRACE(c.output);
        const Result r = Decode({input, c.output.string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("Cannot write " + c.output.string() + ": " + c.reason), std::string::npos) << r.err;
        const fs::path dir = c.output.parent_path();
        // Only the full and the read-only disk hold an earlier picture; the other two cases have a
        // missing path and a folder here.
        if (fs::is_regular_file(c.output)) {
            EXPECT_EQ(ReadFile(c.output), "the user's picture");
        }
        // The missing folder is passed over. In the other three, picture.bmp must be the sole
        // entry, be it file or folder.
        if (fs::exists(dir)) {
            EXPECT_EQ(FilesIn(dir), std::set<std::string>{"picture.bmp"});
        }
    }
}

// Each row is a command line that must be turned down with exit code 2, the code for misuse, as
// opposed to 1 for a run that failed. Stderr has to contain the row's message, and the output
// folder has to stay empty.
TEST_F(DecodeCli, UsageErrorsExitWith2AndWriteNothing) {
    const std::string in = (GoldenDir / "inputs/random_960x20.bmp").string();
    const std::string out = (outDir_ / "out.bmp").string();
    const std::string usage = "Usage: chromaloom-decode [options] INPUT.bmp OUTPUT.bmp";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message; // part of what stderr says
    };
    const std::string rateRange = "outside the accepted range, 1000000 to 2147483647 Hz";
    const std::string subcarrierRange = "outside the accepted range, 1 Hz to below half the sampling rate";
    // Several rows sit right at a limit: 2147483648 is one more than a signed 32-bit integer
    // holds, and 99999999999999999999 exceeds 64 bits yet must still be reported as out of range,
    // not as malformed. At the default 15000000 Hz half the rate is 7500000, so 7499999 is the
    // highest subcarrier. The tape.u8 of the last row is never created; exit code 2 therefore
    // shows that the options are checked before the file is opened.
    const Case cases[] = {
        {"unknown option", {"--bogus", in, out}, usage},
        {"rate in exponent form", {"--rate", "15e6", in, out}, "'15e6' is not a decimal integer"},
        {"rate in hexadecimal", {"--rate", "0x10", in, out}, "'0x10' is not a decimal integer"},
        {"rate with a trailing unit", {"--rate", "15000000Hz", in, out}, "not a decimal integer"},
        {"rate beyond 32 bits", {"--rate", "2147483648", in, out}, rateRange},
        {"rate beyond 64 bits", {"--rate", "99999999999999999999", in, out}, rateRange},
        {"rate of zero", {"--rate", "0", in, out}, "--rate: 0 is " + rateRange},
        {"negative rate", {"--rate", "-15000000", in, out}, rateRange},
        {"rate just below 1 MHz", {"--rate", "999999", in, out}, rateRange},
        {"subcarrier of zero", {"--subcarrier", "0", in, out}, "--subcarrier: 0 is " + subcarrierRange},
        {"negative subcarrier", {"--subcarrier", "-4433619", in, out}, subcarrierRange},
        {"subcarrier at half the rate",
         {"--subcarrier", "7500000", in, out},
         "--subcarrier: 7500000 is at or above half the sampling rate; at 15000000 Hz the accepted range is 1 to "
         "7499999 Hz"},
        {"subcarrier above half a low rate",
         {"--rate", "1000000", "--subcarrier", "4433619", in, out},
         "at 1000000 Hz the accepted range is 1 to 499999 Hz"},
        {"brightness above 100", {"--brightness", "101", in, out}, "outside the accepted range, 0 to 100"},
        {"saturation below 0", {"--saturation", "-1", in, out}, "outside the accepted range, 0 to 100"},
        {"unknown colour system", {"--system", "secam", in, out}, "secam"},
        {"unknown separation", {"--separation", "notch", in, out}, "notch"},
        {"comb for a BMP", {"--separation", "line-comb", in, out}, "--separation: a BMP is one image"},
        {"option without its value", {in, out, "--subcarrier"}, usage},
        {"missing output", {in}, usage},
        {"three files", {in, out, out + "2"}, usage},
        {"output dir without inputs", {"--output-dir", outDir_.string()}, usage},
        {"two inputs of one name",
         {"--output-dir", outDir_.string(), in, (GoldenDir / "random_960x20.bmp").string()},
         "two inputs are named random_960x20.bmp"},
        {"verbose with a capture",
         {"--verbose", "--input-rate", "28636363", (work_ / "tape.u8").string(), out},
         "--verbose: applies to BMP inputs only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Decode(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(FilesIn(outDir_).empty());
    }
}

// NTSC bars at 15 MHz: decoded as PAL (the defaults) they come out as stripes
// of the wrong colours. The settings follow --system, and the capture.json an
// import left beside the images; the command line wins, with a warning.
TEST_F(DecodeCli, SettingsFollowTheSystemAndTheIndexBesideTheImages) {
    const fs::path bars = fs::path(CHROMALOOM_TEST_DATA) / "standard/ntsc_bars_960x32.bmp";
    const fs::path indexed = work_ / "indexed", plain = work_ / "plain";
    fs::create_directories(indexed);
    fs::create_directories(plain);
    // The same image goes into both folders, so that any difference between the decoded pictures
    // comes from the index or the options.
    fs::copy_file(bars, indexed / "000000.bmp");
    fs::copy_file(bars, plain / "000000.bmp");
    chromaloom::CaptureIndex index;
    index.System = chromaloom::VideoSystem::Ntsc;
    index.Rate = 15000000;
    index.Width = 960;
    index.Height = 32;
    WriteFile(indexed / "capture.json", chromaloom::FormatCaptureIndex(index));

    // Decodes one folder's image and returns the picture with what stderr said. The old output is
    // removed first, so a run that wrote nothing cannot pass with the picture of the run before.
    const auto decoded = [&](std::vector<std::string> args, const fs::path& folder) {
        const fs::path output = outDir_ / "out.bmp";
        fs::remove(output);
        args.push_back((folder / "000000.bmp").string());
        args.push_back(output.string());
        const Result r = Decode(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return std::pair{ReadFile(output), r.err};
    };
    // The two yardsticks come from the folder without an index: NTSC with its subcarrier spelled
    // out, and the plain defaults.
    const std::string ntsc = decoded({"--system", "ntsc", "--subcarrier", "3579545"}, plain).first;
    const std::string pal = decoded({}, plain).first;
    // If both settings gave the same picture, the comparisons below would prove nothing, so the
    // test stops here.
    ASSERT_NE(ntsc, pal);

    // --system ntsc alone must bring the NTSC subcarrier with it, and the index alone must bring
    // the system too. Both have to do so without a word on stderr.
    EXPECT_EQ(decoded({"--system", "ntsc"}, plain), std::pair(ntsc, std::string()));
    EXPECT_EQ(decoded({}, indexed), std::pair(ntsc, std::string()));
    const auto [asPal, warning] = decoded({"--system", "pal"}, indexed);
    EXPECT_EQ(asPal, pal);
    EXPECT_NE(warning.find("warning: " + (indexed / "capture.json").string() +
                           " says the images are NTSC; they are decoded as PAL, as --system asks"),
              std::string::npos)
        << warning;
    // The index says 15000000 Hz, so another rate on the command line must both change the picture
    // and be warned of.
    const auto [otherRate, rateWarning] = decoded({"--rate", "14000000"}, indexed);
    EXPECT_NE(otherRate, ntsc);
    EXPECT_NE(rateWarning.find("sampled at 15000000 Hz; they are decoded at 14000000 Hz"), std::string::npos)
        << rateWarning;

    // An index that cannot be read decodes nothing.
    WriteFile(indexed / "capture.json", "{\"system\": \"ntsc\"");
    // The index now lacks its closing brace. The picture of the previous run is removed, so that
    // the check at the end speaks of this run alone.
    fs::remove(outDir_ / "out.bmp");
    const Result r = Decode({(indexed / "000000.bmp").string(), (outDir_ / "out.bmp").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("capture.json"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(outDir_ / "out.bmp"));
}

// With --verbose each file says which decoder decoded it; without, a good
// run says nothing.
TEST_F(DecodeCli, VerboseSaysWhichDecoderDecodedEachFile) {
    const std::string in = (GoldenDir / "inputs/random_960x20.bmp").string();
    const std::string out = (outDir_ / "out.bmp").string();
    const std::string fast = "chromaloom-decode: " + in + ": decoded by the fast decoder\n";
    struct Case {
        std::vector<std::string> flags;
        std::string err;
    };
    const Case cases[] = {
        {{}, ""},
        {{"--verbose"}, fast},
        {{"-v", "--reference"},
         "chromaloom-decode: " + in + ": decoded by the reference decoder, as --reference asks\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.flags;
        args.insert(args.end(), {in, out});
        const Result r = Decode(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The whole of stderr is compared, so an extra line fails as well as a missing one.
        EXPECT_EQ(r.err, c.err);
        // One expected file serves all three rows, since both decoders have to give the same
        // bytes.
        EXPECT_TRUE(ReadFile(out) == ReadFile(GoldenDir / "expected/random_960x20.bmp"));
    }

    const std::string other = (GoldenDir / "inputs/random_52x7.bmp").string();
    const Result r = Decode({"-v", "--output-dir", outDir_.string(), in, other});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A multiset ignores the order in which the two files are reported, but still counts the
    // lines, so a file reported twice fails.
    std::multiset<std::string> lines;
    std::istringstream stream(r.err);
    for (std::string line; std::getline(stream, line);)
        lines.insert(line + "\n");
    EXPECT_EQ(lines,
              (std::multiset<std::string>{fast, "chromaloom-decode: " + other + ": decoded by the fast decoder\n"}));
}

// Lines wider than the fast decoder takes are decoded by the reference, and
// --verbose says so.
TEST_F(DecodeCli, VerboseSaysWhenTheReferenceTookOverFromTheFastDecoder) {
    const fs::path wide = work_ / "wide.bmp";
    // The width is 2 to the power 20, plus 1; seven rows keep the slow decode short.
    chromaloom::SourceImage image(1048577, 7);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            image.Row(y)[x] = std::uint8_t(x * 7 + y * 3);
    const auto bytes = chromaloom::EncodeBmp8(image);
    WriteFile(wide, std::string(bytes.begin(), bytes.end()));
    const fs::path out = outDir_ / "wide.bmp";

    const Result r = Decode({"--verbose", wide.string(), out.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "chromaloom-decode: " + wide.string() +
                         ": decoded by the reference decoder, about 25 times slower than the fast one, which does "
                         "not take these settings\n");
    // 54 bytes of headers, then seven rows of three bytes a pixel, each padded to a multiple of
    // four: 3 * 1048577 is 3145731, rounded up to 3145732, so the file has 22020178 bytes.
    EXPECT_EQ(fs::file_size(out), 54 + 7 * ((3 * 1048577 + 3) / 4 * 4));
}

// The ends of the accepted ranges decode.
TEST_F(DecodeCli, TheEndsOfTheRangesAreAccepted) {
    const std::string in = (GoldenDir / "inputs/random_960x20.bmp").string();
    const std::string out = (outDir_ / "out.bmp").string();
    // The subcarrier must stay below half the rate. Half of 1000000 is 500000, so 499999 is the
    // highest there; half of 15000001 is 7500000.5, which admits the 7500000 that is refused at
    // 15000000 Hz.
    for (const std::vector<std::string>& settings :
         {std::vector<std::string>{"--rate", "1000000", "--subcarrier", "499999"},
          std::vector<std::string>{"--rate", "15000001", "--subcarrier", "7500000"},
          std::vector<std::string>{"--rate", "2147483647", "--subcarrier", "1"}}) {
        // Relies on the values standing at positions 1 and 3 of each row.
        SCOPED_TRACE(settings[1] + " " + settings[3]);
        std::vector<std::string> args = settings;
        args.insert(args.end(), {in, out});
        const Result r = Decode(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(FilesIn(outDir_), std::set<std::string>{"out.bmp"});
    }
}

TEST_F(DecodeCli, WithoutArgumentsItPrintsTheUsage) {
    const Result r = Decode({});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "Usage: chromaloom-decode [options] INPUT.bmp OUTPUT.bmp\n"
                     "       chromaloom-decode [options] --output-dir DIR INPUT.bmp...\n"
                     "Run with --help for more information.\n");
}

TEST_F(DecodeCli, VersionExitsWith0) {
    const Result r = Decode({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    // CHROMALOOM_VERSION is a string literal joined to its neighbours at compile time. The version
    // goes to stdout, as the help does, whereas the usage after a mistake goes to stderr.
    EXPECT_EQ(r.out, "chromaloom-decode " CHROMALOOM_VERSION "\n");
}

TEST_F(DecodeCli, AMissingFileIsNamedOnce) {
    const std::string missing = (work_ / "missing.bmp").string();
    const Result r = Decode({missing, (outDir_ / "out.bmp").string()});
    EXPECT_EQ(r.exitCode, 1);
    // Comparing all of stderr is what proves that the name appears only once.
    EXPECT_EQ(r.err, "chromaloom-decode: Cannot open " + missing + ": No such file or directory\n");
}

TEST_F(DecodeCli, HelpExitsWith0AndNamesEveryOptionWithItsRange) {
    const Result r = Decode({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* text :
         {"--rate", "--subcarrier", "--system", "--brightness", "--saturation", "--output-dir", "--reference", "--help",
          "--version", "1000000 to 2147483647 Hz", "1 Hz to below half the sampling rate", "0 to 100"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    // The first rate that is refused must not be offered as the upper limit.
    EXPECT_EQ(r.out.find("2147483648"), std::string::npos) << r.out;
}

// Outputs that are not plain files are written into, never replaced: a
// device node of the test's own making stands where /dev/null would, and a
// link keeps pointing at the picture it names.
TEST_F(DecodeCli, DevicesAndLinksAreWrittenThroughNotReplaced) {
    const std::string input = (GoldenDir / "inputs/random_960x20.bmp").string();
    const std::string expected = ReadFile(GoldenDir / "expected/random_960x20.bmp");
    const fs::path null = outDir_ / "null";
    // Major 1, minor 3 is the null device on Linux. Making a node takes privileges, hence the
    // skip.
    if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here";
    const Result r = Decode({input, null.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A program that writes a new file and renames it over the output would leave a regular file
    // here.
    EXPECT_TRUE(fs::is_character_file(null));

    fs::create_directory(work_ / "pictures");
    WriteFile(work_ / "pictures" / "picture.bmp", "the user's picture");
    // A relative link is resolved from the folder that holds it, so this one leads from out/ to
    // the pictures folder beside it.
    fs::create_symlink("../pictures/picture.bmp", outDir_ / "link.bmp");
    const Result linked = Decode({input, (outDir_ / "link.bmp").string()});
    EXPECT_EQ(linked.exitCode, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink(outDir_ / "link.bmp"));
    EXPECT_TRUE(ReadFile(work_ / "pictures" / "picture.bmp") == expected);
    EXPECT_EQ(FilesIn(outDir_), (std::set<std::string>{"null", "link.bmp"}));
    // The folder the link leads to is listed too, as a temporary file could have been left there
    // instead of in out/.
    EXPECT_EQ(FilesIn(work_ / "pictures"), std::set<std::string>{"picture.bmp"});

    // The trailing slash makes the output a folder by its very name; the message has to repeat the
    // path as it was given.
    const Result folder = Decode({input, outDir_.string() + "/"});
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_NE(folder.err.find("Cannot write " + outDir_.string() + "/: Is a directory"), std::string::npos)
        << folder.err;
}

// A folder that holds an import keeps its line-locked images: decoding into
// it is refused before anything is written.
TEST_F(DecodeCli, AFolderHoldingAnImportIsRefused) {
    WriteFile(outDir_ / "capture.json", "{}");
    // Bears the name that the output would get, so an overwrite would show in its content.
    WriteFile(outDir_ / "random_960x20.bmp", "a line-locked image");
    const Result r = Decode({"--output-dir", outDir_.string(), (GoldenDir / "inputs/random_960x20.bmp").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(outDir_.string() + " already holds an import (capture.json), whose images a new run would "
                                            "replace"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(outDir_ / "random_960x20.bmp"), "a line-locked image");
    EXPECT_EQ(FilesIn(outDir_), (std::set<std::string>{"capture.json", "random_960x20.bmp"}));
}

// A reader that stops early closes the pipe: the program says so and exits 1.
TEST_F(DecodeCli, AClosedPipeIsSaidInWords) {
    const fs::path input = work_ / "wide.bmp";
    chromaloom::SourceImage image(1024, 256); // 768 KiB of colour, more than a pipe holds
    const auto bytes = chromaloom::EncodeBmp8(image);
    WriteFile(input, std::string(bytes.begin(), bytes.end()));
    // bash is needed for PIPESTATUS, which holds the exit codes of both ends of the pipe. head
    // leaves after 1000 bytes, while the program still has most of its picture to write.
    const std::string line = std::string(CHROMALOOM_DECODE) + " " + input.string() +
                             " /dev/stdout | head -c 1000 > /dev/null; echo \"${PIPESTATUS[@]}\" > " +
                             (work_ / "codes").string();
    std::vector<std::string> argvText = {"/bin/bash", "-c", line};
    std::vector<char*> argv;
    for (auto& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The shell's stderr goes to the file that Finish reads, and the program inherits it.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (work_ / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // SIGPIPE at its default, whatever the test was started with.
    posix_spawnattr_t attributes;
    // An ignored signal stays ignored across exec, and a shell cannot restore it. Setting the
    // default here means that the program has to deal with SIGPIPE itself: if it did not, the
    // signal would kill it and the first code would be 141.
    posix_spawnattr_init(&attributes);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipe);
    // The signal set given above takes effect only with this flag.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    const Result r = Finish(pid);
    // The program's own code is 1 and head's is 0; the line break comes from echo.
    EXPECT_EQ(ReadFile(work_ / "codes"), "1 0\n");
    EXPECT_NE(r.err.find("Cannot write /dev/stdout: Broken pipe"), std::string::npos) << r.err;
}

// A picture larger than the memory the program may take: an RLE8 file of a
// few bytes that stands for 16384 x 16384 samples, decoded under a 512 MiB
// limit on the address space. The refusal is told in words.
TEST_F(DecodeCli, OutOfMemoryIsSaidInWords) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
    const fs::path input = work_ / "huge.bmp";
    fs::copy_file(fs::path(CHROMALOOM_TEST_DATA) / "../fuzz/corpus/bmp_reader/rle8_gigapixel_all_zero.bmp", input);
    // ulimit -v counts in KiB, so 524288 is 512 MiB. The samples alone take 16384 * 16384 bytes,
    // or 256 MiB, and a picture of three bytes a pixel 768 MiB. exec puts the program in the
    // shell's place, so the exit code that Finish sees is the program's own.
    const std::string line = "ulimit -v 524288 && exec " + std::string(CHROMALOOM_DECODE) + " " + input.string() + " " +
                             (outDir_ / "huge-colour.bmp").string();
    const pid_t pid = chromaloom::testing::SpawnProgram({"/bin/bash", "-c", line}, work_ / "stdout", work_ / "stderr");
    // SpawnProgram reports failure with -1, where Start uses 0. The two file names given to it are
    // the ones that Finish reads.
    ASSERT_GT(pid, 0);
    const Result r = Finish(pid);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("out of memory: the system refused "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" MiB for a 16384 x 16384 "), std::string::npos) << r.err;
    EXPECT_TRUE(FilesIn(outDir_).empty());
}

// Ctrl+C while the picture is being written: the temporary file goes, the
// old picture stays, and the program leaves with 130.
TEST_F(DecodeCli, AnInterruptedWriteLeavesTheOldFile) {
    const fs::path input = LargeInput();
    const fs::path output = outDir_ / "picture.bmp";
    WriteFile(output, "the user's picture");
    const pid_t pid = Start({input.string(), output.string()});
    ASSERT_NE(pid, 0);

    // Interrupted the moment the program holds a temporary file open there.
    bool writing = false;
    // Polls every 100 us, for at least two minutes in all, and stops early if the program ends by
    // itself. WNOHANG makes waitpid return 0 as long as the program runs.
    for (int tries = 0; tries < 1200000 && !writing && waitpid(pid, nullptr, WNOHANG) == 0; ++tries) {
        writing = chromaloom::testing::BytesWrittenInto(pid, outDir_).has_value();
        if (!writing)
            usleep(100);
    }
    kill(pid, SIGINT);
    // Collected before the assertion, so that a failed test leaves no process behind.
    const Result r = Finish(pid);
    ASSERT_TRUE(writing) << "no temporary file appeared";
    // 130 is 128 plus 2, the number of SIGINT. The program has to exit with it after cleaning up;
    // if the signal killed it outright, Finish would give -1.
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_EQ(ReadFile(output), "the user's picture");
    EXPECT_EQ(FilesIn(outDir_), std::set<std::string>{"picture.bmp"});
}

// On a narrow terminal, with a long file name: every line of the bar fits,
// it goes through reading, decoding and writing, only rises, reaches 100 %
// and is erased at the end.
TEST_F(DecodeCli, TheProgressBarFitsTheTerminal) {
    chromaloom::testing::PseudoTerminal terminal(50);
    if (!terminal.Open())
        GTEST_SKIP() << "no pseudo-terminal here";
    // The folder's name alone is more than twice as wide as the terminal, so the full path can
    // never fit.
    const fs::path longDir = work_ / std::string(120, 'd');
    fs::create_directory(longDir);
    const fs::path input = longDir / "a_capture_with_a_rather_long_name_from_the_evening_news.bmp";
    fs::copy_file(LargeInput(), input);
    const pid_t pid = Start({input.string(), (outDir_ / "out.bmp").string()}, terminal.Terminal());
    ASSERT_NE(pid, 0);
    std::string shown;
    int status = 0;
    // The terminal has to be read while the program runs: its buffer is small, and a program
    // writing to a full one would block and never end. The loop also collects the exit status, so
    // Finish is not used here.
    while (waitpid(pid, &status, WNOHANG) == 0)
        shown += terminal.Drain(10);
    // Takes what was still in the terminal when the program ended.
    shown += terminal.Drain();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const auto lines = chromaloom::testing::DrawnLines(shown);
    ASSERT_GE(lines.size(), 3u);
    std::vector<std::string> phases;
    // Starts below zero, so that a first line showing 0 % passes. Equal values may follow each
    // other; a fall may not.
    int last = -1;
    // Leaves out the last line, the erased one, which is checked on its own below.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        // One column less than the terminal's 50, so that the cursor never wraps to a new row.
        EXPECT_LE(chromaloom::DisplayWidth(line), 49) << line;
        // However the name is shortened, its end must stay readable.
        EXPECT_NE(line.find("news.bmp"), std::string::npos) << line;
        const int percent = chromaloom::testing::PercentOf(line);
        EXPECT_GE(percent, last) << line;
        last = percent;
        // A phase is added only when it differs from the one before. Many lines of decoding
        // therefore count once, while a step back to reading would add a fourth entry and fail the
        // comparison.
        for (const char* phase : {"reading", "decoding", "writing"})
            if (line.find(phase) != std::string::npos && (phases.empty() || phases.back() != phase))
                phases.push_back(phase);
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"reading", "decoding", "writing"}));
    EXPECT_EQ(last, 100);
    EXPECT_EQ(lines.back(), "");
    // The bar is redrawn in place, so a good run must not send a single line break.
    EXPECT_EQ(shown.find('\n'), std::string::npos);
}

} // namespace
