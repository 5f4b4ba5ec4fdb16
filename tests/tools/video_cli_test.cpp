// chromaloom-decode on captures: y4m files and streams that ffmpeg reads as
// the header says, folders of images, interruption, and outputs that fail.
// The captures are hacktv's colour bars, made when the suite starts: PAL at
// 28.625 MHz (1832 samples a line; at 28.636 MHz hacktv rounds the line and
// the subcarrier no longer fits it) and NTSC at 28.636 MHz (1820 a line).
#include "active_picture.h"
#include "file_bytes.h"
#include "run_program.h"
#include "small_file_system.h"
#include "ycbcr.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using chromaloom::testing::ReadFile;
using chromaloom::testing::FilesIn;
using namespace chromaloom;

// What one finished child process left behind. The exit code is -1 until Wait fills it in, a value
// no waited-for child can give.
struct Result {
    int exitCode = -1;
    std::string out, err;
};

using chromaloom::testing::SpawnProgram;

// Blocks until the child has ended and only then reads its two output files, so the text is whole.
// A child ended by a signal is given 128 plus the signal's number, as a shell does: SIGINT, which
// is 2, gives 130.
Result Wait(pid_t pid, const fs::path& out, const fs::path& err) {
    Result result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
}

// The folder the whole suite shares: its captures, made once.
fs::path suiteDir;

// Lets hacktv write raw samples into a pipe and has head cut them at the wanted length. The file's
// name carries mode, rate and length, so a longer capture of the same mode gets its own file and
// leaves the shared ones alone. The status of the pipeline is not returned; a caller that needs to
// know checks the file's size.
fs::path MakeCapture(const std::string& mode, const std::string& type, long long rate, double seconds,
                     int bytesPerSample) {
    const fs::path path = suiteDir / (mode + "_" + std::to_string(rate) + "_" + std::to_string(seconds) + "." +
                                      (type == "uint8" ? "u8" : "s16"));
    // bytesPerSample has to agree with the type passed to hacktv. At 28625000 Hz, 0.3 s and one
    // byte a sample, this is 8587500 bytes.
    const long long bytes = static_cast<long long>(rate * seconds) * bytesPerSample;
    const std::string command = "hacktv -m " + mode + " -s " + std::to_string(rate) + " -t " + type +
                                " -o file:/dev/stdout test:colourbars 2>/dev/null | head -c " + std::to_string(bytes) +
                                " > " + path.string();
    // The pipe and the redirection need a shell. bash ends when the pipeline does, so the file is
    // complete once Wait returns.
    const pid_t pid = SpawnProgram({"/bin/bash", "-c", command}, "/dev/null", "/dev/null");
    Wait(pid, "/dev/null", "/dev/null");
    return path;
}

// Runs the real programs as child processes and looks at their exit status, their text and the
// files they leave. The captures are slow to make and are shared by the suite, while each test has
// its own working folder below the suite's.
class VideoCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the X's inside the string itself, so the name has to be a writable
        // copy, and it is taken over as suiteDir only once the call has succeeded.
        std::string name = (fs::temp_directory_path() / "chromaloom-video-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        suiteDir = name;
        pal = MakeCapture("pal", "uint8", 28625000, 0.3, 1);
        // The rate is given as a whole number, and NtscArgs has to name the same one.
        ntsc = MakeCapture("ntsc", "uint8", 28636363, 0.3, 1);
        // 0.3 seconds of PAL should be 8587500 bytes, so a hacktv that is absent or stops early
        // falls below this bound, and the suite fails here and not in some later decode.
        ASSERT_GT(fs::file_size(pal), 8000000u) << "hacktv made no capture";
    }
    // The tests' working folders lie under suiteDir, so this one call removes them together with
    // the captures.
    static void TearDownTestSuite() { fs::remove_all(suiteDir); }

    // outDir_ is a folder of its own inside work_. The captured stdout and stderr and the pipeline
    // codes go to work_, so a listing of outDir_ shows what the program left there and none of the
    // test's own records.
    void SetUp() override {
        work_ = suiteDir / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        outDir_ = work_ / "out";
        fs::create_directories(outDir_);
    }

    // Takes the arguments without the program's name, which is put in front here. Successive runs
    // in a test use the same two files for their output; that works because Wait copies the text
    // into the Result before the next run can start.
    Result Decode(std::vector<std::string> args) {
        args.insert(args.begin(), CHROMALOOM_DECODE);
        return Wait(SpawnProgram(args, work_ / "stdout", work_ / "stderr"), work_ / "stdout", work_ / "stderr");
    }

    // A bash command line with $DECODE naming the program; `codes` receives
    // each part of a pipeline's exit status.
    Result Shell(const std::string& command) {
        // PIPESTATUS is replaced after every command, so the echo has to come directly after the
        // pipeline. The shell's own exit status is then that of the echo, which is why tests of
        // pipelines look at Codes() and not at exitCode.
        const std::string line = "DECODE=" + std::string(CHROMALOOM_DECODE) + "; " + command +
                                 "; echo \"${PIPESTATUS[@]}\" > " + (work_ / "codes").string();
        return Wait(SpawnProgram({"/bin/bash", "-c", line}, work_ / "stdout", work_ / "stderr"), work_ / "stdout",
                    work_ / "stderr");
    }
    // The statuses in pipeline order, separated by spaces and without the newline: "1 0" means the
    // first program failed and the second succeeded.
    std::string Codes() {
        std::string codes = ReadFile(work_ / "codes");
        return codes.substr(0, codes.find('\n'));
    }

    // The capture comes last, so a test can append the output's name directly, or further options
    // and then the output.
    static std::vector<std::string> PalArgs() { return {"--input-rate", "28625000", pal.string()}; }
    static std::vector<std::string> NtscArgs() {
        return {"--system", "ntsc", "--input-rate", "28636363", ntsc.string()};
    }

    // Static because gtest makes a new fixture object for each test, while the captures are made
    // once, in SetUpTestSuite.
    static inline fs::path pal, ntsc;
    fs::path work_, outDir_;
};

// Joins argument lists in the order written. The left list is taken by value, so a case's own
// arguments stay as they were when it is used for several runs. A bare braced list cannot be an
// operand of +, hence the spelled-out vector types in the calls.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ffprobe's view of a file's first video stream, as key=value lines.
std::string Probe(const fs::path& file) {
    // These two files land beside the probed one, often in outDir_, so a test that checks what the
    // folder holds has to list it before it probes.
    const fs::path out = file.string() + ".probe", err = file.string() + ".probe-err";
    const pid_t pid = SpawnProgram(
        {"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
         "stream=codec_name,width,height,r_frame_rate,field_order,sample_aspect_ratio,nb_read_frames,color_range,"
         "color_space,color_transfer,color_primaries",
         "-of", "default=nw=1", file.string()},
        out, err);
    // The exit code is dropped: when ffprobe fails, the entries a test looks for are missing from
    // the text, and that check fails and prints what there was.
    return Wait(pid, out, err).out;
}

// Searches the whole stream for the frame mark without stepping by frame size, so it needs no
// knowledge of the picture's dimensions. The mark ends in a newline, byte 10, which lies below the
// 16 where limited-range samples begin, so samples within that range cannot be mistaken for a
// mark.
std::int64_t FramesIn(const std::string& y4m) {
    const std::size_t headerEnd = y4m.find('\n') + 1;
    std::int64_t frames = 0;
    for (std::size_t at = y4m.find("FRAME\n", headerEnd); at != std::string::npos; at = y4m.find("FRAME\n", at + 1))
        ++frames;
    return frames;
}

// How many frames the fields' parities make: field 1 and the field 2 after
// it share a frame, and any other field has one of its own.
std::int64_t FramesFromParities(const nlohmann::json& images) {
    // For parities 2, 1, 2, 1 this gives 3: the leading 2 stands alone, the next 1 and 2 share a
    // frame, and the last 1 has no partner.
    std::int64_t frames = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
        ++frames;
        // The bound is tested before the next image is looked at, as a field 1 may be the last
        // one. The extra step skips the partner, which must not be counted again.
        if (images[i]["parity"] == 1 && i + 1 < images.size() && images[i + 1]["parity"] == 2)
            ++i;
    }
    return frames;
}

// The 24-bit BMP's pixel at (x, y), row 0 at the top: blue, green, red.
const std::uint8_t* Pixel(const std::string& bmp, int x, int y) {
    // Width and height are read from their places in the BMP header, and the 54 added below is the
    // size of the two headers before the pixels. The result points into the string passed in, so
    // the caller has to keep that string alive.
    std::int32_t width = 0, height = 0;
    std::memcpy(&width, bmp.data() + 18, 4);
    std::memcpy(&height, bmp.data() + 22, 4);
    // BMP rows are padded to a multiple of four bytes: 3 pixels are 9 bytes and take 12, while 960
    // pixels are 2880 bytes and need no padding. Rows are stored from the bottom up, hence height
    // - 1 - y below.
    const std::size_t stride = (std::size_t(width) * 3 + 3) / 4 * 4;
    return reinterpret_cast<const std::uint8_t*>(bmp.data()) + 54 + std::size_t(height - 1 - y) * stride +
           3 * std::size_t(x);
}

// Decodes one capture twice, to a video and to a folder of field images, then rebuilds a video
// frame from two of the images and compares it sample by sample. ffprobe gives an independent
// reading of the header and of the frame count.
TEST_F(VideoCli, PalY4mIsWhatTheImagesMakeAndFfmpegReadsItAsTheHeaderSays) {
    const fs::path y4m = outDir_ / "bars.y4m";
    Result r = Decode(PalArgs() + std::vector<std::string>{y4m.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(chromaloom::testing::IsOnlyTheReport(r.err)) << r.err;
    const std::string video = ReadFile(y4m);
    // The offsets further down are worked out for 800 by 576 with three full-size planes, so any
    // other header ends the test here.
    ASSERT_EQ(video.substr(0, video.find('\n') + 1), "YUV4MPEG2 W800 H576 F25:1 It A64:65 C444 XCOLORRANGE=LIMITED\n");
    // Listed before Probe adds its own files: no temporary file may remain beside the video.
    EXPECT_EQ(FilesIn(outDir_), std::set<std::string>{"bars.y4m"});

    const std::string probe = Probe(y4m);
    EXPECT_NE(probe.find("width=800\nheight=576\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_aspect_ratio=64:65\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("field_order=tt\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("r_frame_rate=25/1\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(FramesIn(video)) + "\n"), std::string::npos) << probe;

    // The same capture as images: the frames are their fields, woven and converted.
    r = Decode(PalArgs() + std::vector<std::string>{"--output-dir", outDir_.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::ifstream indexFile(outDir_ / "capture.json");
    // The index lists the images in capture order with their parities, which is what ties each
    // file to its place in the video's frames.
    const nlohmann::json index = nlohmann::json::parse(indexFile);
    ASSERT_GE(index["images"].size(), 4u);
    EXPECT_EQ(FramesIn(video), FramesFromParities(index["images"]));
    // The comparison takes even rows from one field and odd rows from the other, so it needs a
    // frame that was made from both: the first field 1 that is directly followed by a field 2.
    std::size_t first = 0;
    while (!(index["images"][first]["parity"] == 1 && index["images"][first + 1]["parity"] == 2))
        ++first;
    std::size_t frameStart = video.find('\n') + 1;
    // No pair comes before this one, so each earlier image has a frame of its own and first is
    // also the number of frames to skip. Each takes 6 bytes of mark and 3 * 800 * 576 of samples,
    // 1382406 in all.
    for (std::size_t i = 0; i < first; ++i)
        frameStart += 6 + 3 * 800 * 576;
    const std::string fields[2] = {ReadFile(outDir_ / index["images"][first]["file"].get<std::string>()),
                                   ReadFile(outDir_ / index["images"][first + 1]["file"].get<std::string>())};
    // The images hold the full 960 by 312 field, the video only the active picture. The geometry
    // says where in the image the video's top left corner lies.
    const PictureGeometry g = ActivePicture(VideoSystem::Pal, 15000000, 960, 312);
    int mismatches = 0;
    for (int row = 0; row < 576; ++row)
        for (int x = 0; x < 800; ++x) {
            // Weaving: frame row 5 is row 2 of the second field, counted from the first active
            // row. Field 1 supplies the even rows, which agrees with the top field first that the
            // header declares.
            const std::uint8_t* bgr = Pixel(fields[row % 2], g.FirstColumn + x, g.FirstRow + row / 2);
            const YCbCr want = Bt601FromRgb(bgr[2], bgr[1], bgr[0]);
            // The planes follow one another as Y', Cb, Cr, each 800 * 576 = 460800 bytes, so one
            // offset serves all three.
            const std::size_t at = frameStart + 6 + std::size_t(row) * 800 + std::size_t(x);
            // The casts matter because char may be signed, and a sample of 128 or more would then
            // compare as negative. A pixel counts once however many of its components differ, and
            // one total is checked at the end, so a fault does not print hundreds of thousands of
            // failures.
            mismatches += std::uint8_t(video[at]) != want.Y || std::uint8_t(video[at + 800 * 576]) != want.Cb ||
                          std::uint8_t(video[at + 2 * 800 * 576]) != want.Cr;
        }
    EXPECT_EQ(mismatches, 0);
}

// hacktv's 75 % bars come out in their true colours by default, in the video
// and in the images: the red bar near Y'CbCr 65/100/212 and R'G'B' 191/0/0.
// The exact arithmetic (in PAL twice the colour) is there when asked for.
TEST_F(VideoCli, CapturesComeOutInStandardColourUnlessExactIsAsked) {
    // The same spot in the red bar, given twice: once as a position in the video's frame and once
    // in the uncropped image. In PAL, frame row 200 is row 100 of a field, with the 22 rows and
    // 147 columns before the active picture added.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int x, y;        // in the active picture's frame
        int column, row; // in the image
    };
    const std::vector<Case> cases = {{"pal", PalArgs(), 530, 200, 147 + 530, 22 + 100},
                                     {"ntsc", NtscArgs(), 540, 200, 136 + 540, 44 + 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A single image is enough and keeps the runs short. It is the first frame of the video,
        // but in a folder its file is named by its index in the capture, 000002.bmp.
        const std::vector<std::string> range = {"--start", "2", "--count", "1"};
        const fs::path y4m = work_ / (std::string(c.name) + ".y4m"),
                       exact = work_ / (std::string(c.name) + "-exact.y4m");
        ASSERT_EQ(Decode(c.args + range + std::vector<std::string>{y4m.string()}).exitCode, 0);
        ASSERT_EQ(Decode(c.args + range + std::vector<std::string>{"--colour", "exact", exact.string()}).exitCode, 0);
        // Reads the first frame only: past the header's newline and the 6-byte mark, then y rows
        // of 800 and x columns. The planes are 576 or 480 rows high, so the step from Y' to Cb and
        // Cr depends on the system.
        const auto red = [&](const std::string& video) {
            const std::size_t plane = 800 * std::size_t(c.name == std::string("pal") ? 576 : 480);
            const std::size_t at = video.find('\n') + 1 + 6 + std::size_t(c.y) * 800 + std::size_t(c.x);
            return std::array<int, 3>{std::uint8_t(video[at]), std::uint8_t(video[at + plane]),
                                      std::uint8_t(video[at + 2 * plane])};
        };
        const std::array<int, 3> standard = red(ReadFile(y4m)), nominal = {65, 100, 212};
        // The bars pass through modulation, 8-bit samples and decoding, so the nominal values are
        // met within a few codes and not exactly.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(standard[i], nominal[i], 4) << "component " << i;
        // Equal values would mean that --colour has no effect on the video.
        EXPECT_NE(red(ReadFile(exact)), standard);

        const fs::path folder = work_ / c.name;
        // The folder has to be made first, because the decoder refuses an --output-dir that does
        // not exist.
        fs::create_directories(folder);
        ASSERT_EQ(Decode(c.args + range + std::vector<std::string>{"--output-dir", folder.string()}).exitCode, 0);
        // Kept in a named string because Pixel returns a pointer into it.
        const std::string image = ReadFile(folder / "000002.bmp");
        const std::uint8_t* bgr = Pixel(image, c.column, c.row);
        EXPECT_NEAR(bgr[2], 191, 5);
        EXPECT_NEAR(bgr[1], 0, 5);
        EXPECT_NEAR(bgr[0], 0, 5);
    }
}

// Each frame's Y'CbCr planes, as ffmpeg decodes the file: one MD5 per frame.
std::vector<std::string> FrameHashes(const fs::path& video) {
    // Written beside the video's folder, which the tests check holds only the video.
    const fs::path beside = video.parent_path().parent_path() / video.filename();
    // For out/bars.mkv these are bars.mkv.md5 and bars.mkv.md5-err in the folder above out.
    const fs::path out = beside.string() + ".md5", err = beside.string() + ".md5-err";
    const pid_t pid =
        SpawnProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", video.string(), "-f", "framemd5", "-"}, out, err);
    const Result r = Wait(pid, out, err);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> hashes;
    std::istringstream lines(r.out);
    // Lines with # are framemd5's header. Of the others only the part after the last comma, the
    // hash, is kept: timestamps and durations depend on the container's time base and could differ
    // between y4m and Matroska although the pictures are equal.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            hashes.push_back(line.substr(line.rfind(',') + 1));
    return hashes;
}

// FFV1 in Matroska, written directly: the y4m's frames, losslessly, with
// what a player needs to show them (field order, aspect, rate, BT.601 colour)
// where ffprobe finds it unasked.
TEST_F(VideoCli, MatroskaHoldsTheY4msFramesAndSaysHowToShowThem) {
    // The expected entries end in a newline so that each must match a whole value: without it,
    // width=800 would also be found in width=8000.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"pal",
         PalArgs(),
         {"codec_name=ffv1\n", "width=800\nheight=576\n", "sample_aspect_ratio=64:65\n", "field_order=tt\n",
          "r_frame_rate=25/1\n", "color_range=tv\n", "color_space=bt470bg\n", "color_transfer=smpte170m\n",
          "color_primaries=bt470bg\n"}},
        {"ntsc",
         NtscArgs(),
         {"codec_name=ffv1\n", "width=800\nheight=480\n", "sample_aspect_ratio=6400:7899\n", "field_order=tt\n",
          "r_frame_rate=30000/1001\n", "color_range=tv\n", "color_space=smpte170m\n", "color_transfer=smpte170m\n",
          "color_primaries=smpte170m\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path y4m = outDir_ / (std::string(c.name) + ".y4m"), mkv = outDir_ / (std::string(c.name) + ".mkv");
        // An extension that names no format, so the Matroska output here can come only from
        // --output-format.
        const fs::path named = outDir_ / (std::string(c.name) + ".video");
        ASSERT_EQ(Decode(c.args + std::vector<std::string>{y4m.string()}).exitCode, 0);
        const Result r = Decode(c.args + std::vector<std::string>{mkv.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(chromaloom::testing::IsOnlyTheReport(r.err)) << r.err;
        ASSERT_EQ(Decode(c.args + std::vector<std::string>{"--output-format", "mkv", named.string()}).exitCode, 0);
        // Written as a truth test so that a difference does not print two whole videos. It also
        // asks that two separate runs give identical bytes, with nothing in the file that varies
        // from run to run.
        EXPECT_TRUE(ReadFile(named) == ReadFile(mkv)) << "--output-format mkv writes the same file";

        const std::string probe = Probe(mkv);
        for (const std::string& entry : c.expected)
            EXPECT_NE(probe.find(entry), std::string::npos) << entry << " in\n" << probe;
        const std::vector<std::string> frames = FrameHashes(y4m);
        // Ties the number of hashes to the marks in the y4m, so that a y4m ffmpeg read only in
        // part does not serve as the measure for the Matroska file.
        EXPECT_EQ(frames.size(), std::size_t(FramesIn(ReadFile(y4m))));
        EXPECT_EQ(FrameHashes(mkv), frames);
        // Shows that the frames really are compressed; flat colour bars leave a lossless codec
        // plenty to gain.
        EXPECT_LT(fs::file_size(mkv), fs::file_size(y4m) / 2);
    }
}

// The y4m goes straight from the decoder into ffmpeg with no file between, so the header has to be
// right when it is first written: a pipe cannot be rewound to correct it.
TEST_F(VideoCli, NtscStreamsThroughAPipeIntoFfmpeg) {
    const fs::path mkv = outDir_ / "bars.mkv";
    std::string args;
    for (const std::string& a : NtscArgs())
        args += " " + a;
    const Result r =
        Shell("$DECODE" + args + " - | ffmpeg -v error -f yuv4mpegpipe -i - -c:v ffv1 -field_order tt " + mkv.string());
    // Both programs have to succeed; the shell's status alone would not show a decoder that failed
    // while ffmpeg finished normally.
    EXPECT_EQ(Codes(), "0 0") << r.err;
    const std::string probe = Probe(mkv);
    EXPECT_NE(probe.find("width=800\nheight=480\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("r_frame_rate=30000/1001\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_aspect_ratio=6400:7899\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("field_order=tt\n"), std::string::npos) << probe;
    EXPECT_EQ(probe.find("nb_read_frames=0\n"), std::string::npos) << probe;

    const fs::path y4m = outDir_ / "bars.y4m";
    ASSERT_EQ(Decode(NtscArgs() + std::vector<std::string>{y4m.string()}).exitCode, 0);
    // 71 characters is the whole line with its newline, so a further tag at the end of the header
    // would fail too. The PAL line is 61.
    EXPECT_EQ(ReadFile(y4m).substr(0, 71), "YUV4MPEG2 W800 H480 F30000:1001 It A6400:7899 C444 XCOLORRANGE=LIMITED\n");
    EXPECT_NE(Probe(y4m).find("field_order=tt\n"), std::string::npos);
}

// Without --input-rate and --system, hacktv's NTSC at eight times its
// subcarrier and PAL at 28.625 MHz, which is no common rate, are read and
// decoded as measured, and the tool says so.
TEST_F(VideoCli, TheRateAndSystemAreMeasuredWhenNotGiven) {
    const fs::path y4m = outDir_ / "measured.y4m";
    // Neither the rate nor the system is given, so the header checked below can be right only if
    // both were found from the signal.
    Result r = Decode({"--count", "1", ntsc.string(), y4m.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // rfind with position 0 tests for a prefix. The capture was made at 28636363 Hz, and the
    // message names the exact multiple, 8 * 315/88 MHz = 28636363.636 Hz.
    EXPECT_EQ(r.err.rfind("chromaloom-decode: " + ntsc.string() +
                              ": measured 28636363.636 Hz, eight times the NTSC subcarrier (its ",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("NTSC (vertical intervals 262.5 lines apart)\n"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(y4m).substr(0, 71), "YUV4MPEG2 W800 H480 F30000:1001 It A6400:7899 C444 XCOLORRANGE=LIMITED\n");

    // Writes to the same name again, so this run also has to replace the NTSC video left by the
    // first.
    r = Decode({"--count", "1", pal.string(), y4m.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(": measured 28625000 Hz (from its "), std::string::npos) << r.err;
    // The NTSC multiple, 28636363.636 Hz, is the near neighbour here, but it lies about 397 ppm
    // away, outside the 100 ppm, so the measured rate has to stand as it is.
    EXPECT_NE(r.err.find("no common rate lies within 100 ppm), and PAL ("), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(y4m).substr(0, 61), "YUV4MPEG2 W800 H576 F25:1 It A64:65 C444 XCOLORRANGE=LIMITED\n");
}

TEST_F(VideoCli, FullPictureKeepsWholeRows) {
    const fs::path y4m = outDir_ / "full.y4m";
    const Result r = Decode(PalArgs() + std::vector<std::string>{"--full", "--count", "2", y4m.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string video = ReadFile(y4m);
    // 624 rows are two whole fields of 312, and 960 is the full width of a field's image.
    EXPECT_EQ(video.substr(0, video.find('\n') + 1), "YUV4MPEG2 W960 H624 F25:1 It A64:65 C444 XCOLORRANGE=LIMITED\n");
    // Two fields make one frame if they are a field 1 and its field 2, and two frames if the range
    // begins with a field 2. The size is therefore worked out from the marks found.
    EXPECT_EQ(video.size(), video.find('\n') + 1 + std::size_t(FramesIn(video)) * (6 + 3 * 960 * 624));
    EXPECT_GE(FramesIn(video), 1);
}

TEST_F(VideoCli, PngFolderListsItsImages) {
    const Result r = Decode(PalArgs() + std::vector<std::string>{"--start", "2", "--count", "3", "--image-format",
                                                                 "png", "--output-dir", outDir_.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Names follow the position in the capture and not in the range, so a start of 2 and a count
    // of 3 give 2, 3 and 4.
    EXPECT_EQ(FilesIn(outDir_), (std::set<std::string>{"000002.png", "000003.png", "000004.png", "capture.json"}));
    std::ifstream indexFile(outDir_ / "capture.json");
    const nlohmann::json index = nlohmann::json::parse(indexFile);
    EXPECT_EQ(index["system"], "pal");
    EXPECT_EQ(index["width"], 960);
    EXPECT_EQ(index["height"], 312);
    EXPECT_EQ(index["images"][0]["file"], "000002.png");
    EXPECT_EQ(index["images"][0]["index"], 2);
    // A PNG file begins with the byte 0x89, and the letters come after it.
    EXPECT_EQ(ReadFile(outDir_ / "000002.png").substr(1, 3), "PNG");
}

// The folder holds what importing the capture and decoding each image gives.
TEST_F(VideoCli, FolderImagesAreTheImportsImagesDecoded) {
    const std::vector<std::string> range = {"--start", "1", "--count", "3"};
    // Only the decoder's folder is made in advance; the import is given a name that does not exist
    // yet and makes the folder itself.
    const fs::path imported = work_ / "imported", decoded = work_ / "decoded";
    fs::create_directories(decoded);
    ASSERT_EQ(Wait(SpawnProgram(std::vector<std::string>{CHROMALOOM_IMPORT} + range + PalArgs() +
                                    std::vector<std::string>{imported.string()},
                                work_ / "stdout", work_ / "stderr"),
                   work_ / "stdout", work_ / "stderr")
                  .exitCode,
              0);
    std::vector<std::string> images;
    // The index is no image and would be refused or misread as one, so only the image files become
    // inputs.
    for (const std::string& name : FilesIn(imported))
        if (name != "capture.json")
            images.push_back((imported / name).string());
    ASSERT_EQ(images.size(), 3u);
    // A BMP's default is the exact arithmetic, a capture's standard colour.
    ASSERT_EQ(
        Decode(std::vector<std::string>{"--colour", "standard", "--output-dir", decoded.string()} + images).exitCode,
        0);

    // The direct way, from capture to decoded images in one run, with the same range as the import
    // above.
    const Result r = Decode(range + PalArgs() + std::vector<std::string>{"--output-dir", outDir_.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& name : FilesIn(decoded))
        EXPECT_TRUE(ReadFile(outDir_ / name) == ReadFile(decoded / name)) << name;
    std::ifstream ours(outDir_ / "capture.json"), theirs(imported / "capture.json");
    nlohmann::json a = nlohmann::json::parse(ours), b = nlohmann::json::parse(theirs);
    // The whole index has to agree, not just the list of images: whatever the import records about
    // the capture, the decoder records too.
    EXPECT_EQ(a, b);
}

// Interrupts a run in the middle of its output, once per container. The output must appear under
// its final name, hold only finished frames and leave no temporary file behind.
TEST_F(VideoCli, InterruptKeepsWholeFramesAndExits130) {
    // Two seconds are 50 PAL frames, which gives the signal time to arrive before the end and is
    // the bound used below to tell a cut run from a complete one.
    const fs::path longer = MakeCapture("pal", "uint8", 28625000, 2.0, 1);
    {
        SCOPED_TRACE("Matroska");
        const fs::path mkv = outDir_ / "cut.mkv";
        const pid_t pid =
            SpawnProgram({CHROMALOOM_DECODE, "--reference", "--input-rate", "28625000", longer.string(), mkv.string()},
                         work_ / "stdout", work_ / "stderr");
        ASSERT_GT(pid, 0);
        // Wait until the temporary file beside the output holds a frame or two.
        for (int tries = 0; tries < 600; ++tries) {
            if (chromaloom::testing::BytesWrittenInto(pid, outDir_).value_or(0) > 600000)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGINT);
        const Result r = Wait(pid, work_ / "stdout", work_ / "stderr");
        // 130 is 128 plus SIGINT's number, the usual status of an interrupted command.
        EXPECT_EQ(r.exitCode, 130) << r.err;
        EXPECT_EQ(FilesIn(outDir_), std::set<std::string>{"cut.mkv"});
        const std::size_t frames = FrameHashes(mkv).size(); // and ffmpeg reads it without an error
        EXPECT_GE(frames, 2u);
        EXPECT_LT(frames, 50u) << "the run ended before the interruption";
        // The second half watches and lists the same folder, so it has to begin empty.
        fs::remove(mkv);
    }
    const fs::path y4m = outDir_ / "cut.y4m";
    const pid_t pid =
        SpawnProgram({CHROMALOOM_DECODE, "--reference", "--input-rate", "28625000", longer.string(), y4m.string()},
                     work_ / "stdout", work_ / "stderr");
    ASSERT_GT(pid, 0);
    // Wait until the temporary file holds a frame or two.
    const std::size_t frameBytes = 6 + 3 * 800 * 576;
    for (int tries = 0; tries < 600; ++tries) {
        // Two frames are 2764812 bytes. Waiting for more than that is what lets the test ask for
        // at least two whole frames afterwards.
        if (chromaloom::testing::BytesWrittenInto(pid, outDir_).value_or(0) > 2 * frameBytes)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGINT);
    const Result r = Wait(pid, work_ / "stdout", work_ / "stderr");
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_EQ(FilesIn(outDir_), std::set<std::string>{"cut.y4m"});
    const std::string video = ReadFile(y4m);
    const std::size_t header = video.find('\n') + 1;
    EXPECT_GE(FramesIn(video), 2);
    EXPECT_LT(FramesIn(video), 50) << "the run ended before the interruption";
    // The header and a whole number of frames account for every byte, so the frame being written
    // at the interruption was left out.
    EXPECT_EQ(video.size(), header + std::size_t(FramesIn(video)) * frameBytes);
}

// Each block makes one kind of output fail and checks the status, the name in the message and what
// is left on disk. The blocks share outDir_, so those that put something there remove it again.
TEST_F(VideoCli, OutputsThatCannotBeWrittenFailNamingThemAndLeaveNoPart) {
    {
        SCOPED_TRACE("missing folder for the video");
        const Result r = Decode(PalArgs() + std::vector<std::string>{(outDir_ / "gone/bars.y4m").string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("gone/bars.y4m"), std::string::npos) << r.err;
        EXPECT_TRUE(FilesIn(outDir_).empty());
    }
    {
        SCOPED_TRACE("missing folder for the images");
        const Result r = Decode(PalArgs() + std::vector<std::string>{"--output-dir", (outDir_ / "gone").string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find((outDir_ / "gone").string()), std::string::npos) << r.err;
        EXPECT_TRUE(FilesIn(outDir_).empty());
    }
    {
        SCOPED_TRACE("a folder that holds an import");
        const fs::path imported = outDir_ / "imported";
        fs::create_directory(imported);
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // the decoder starts. The image beside it holds plain text, which makes any overwriting
        // visible.
        std::ofstream(imported / "capture.json") << "{}";
        std::ofstream(imported / "000000.bmp") << "a line-locked image";
        const Result r = Decode(PalArgs() + std::vector<std::string>{"--output-dir", imported.string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(imported.string() + " already holds an import (capture.json)"), std::string::npos)
            << r.err;
        EXPECT_EQ(ReadFile(imported / "000000.bmp"), "a line-locked image");
        EXPECT_EQ(FilesIn(imported), (std::set<std::string>{"capture.json", "000000.bmp"}));
        fs::remove_all(imported);
    }
    {
        SCOPED_TRACE("a folder that holds the capture under an image's name");
        // The capture carries the name the run would give to image 3, so writing the images would
        // destroy the input while it is being read. The name says BMP, which is why the format has
        // to be given.
        const fs::path folder = outDir_ / "own", own = folder / "000003.bmp";
        fs::create_directory(folder);
        fs::copy_file(pal, own);
        const Result r = Decode({"--input-rate", "28625000", "--format", "u8", "--output-dir", folder.string(),
                                 own.string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("the capture " + own.string() + " lies in " + folder.string()), std::string::npos)
            << r.err;
        EXPECT_EQ(FilesIn(folder), std::set<std::string>{"000003.bmp"});
        // The capture must still have its full length, so the refusal comes before anything is
        // opened for writing.
        EXPECT_EQ(fs::file_size(own), fs::file_size(pal));
        fs::remove_all(folder);
    }
    {
        SCOPED_TRACE("a reader that closes the pipe");
        std::string args;
        for (const std::string& a : PalArgs())
            args += " " + a;
        const Result r = Shell("$DECODE" + args + " - | head -c 1000 > /dev/null");
        // head leaves after 1000 bytes and the next write fails. The 1 shows that the decoder
        // noticed and ended by itself; a death by SIGPIPE would be shown as 141.
        EXPECT_EQ(Codes(), "1 0");
        EXPECT_NE(r.err.find("Cannot write standard output: Broken pipe"), std::string::npos) << r.err;
    }
    // 2 MiB hold one frame of 1382406 bytes but not two, and at most two images of 898614 bytes,
    // so both runs below fail partway through and not at their first byte. This comes last because
    // without the privilege to mount, the test stops here as skipped.
    chromaloom::testing::SmallFileSystem disk(work_ / "small", "2m");
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small file system needs privileges";
    {
        SCOPED_TRACE("a full disk under the video");
        const Result r = Decode(PalArgs() + std::vector<std::string>{(disk.Path() / "bars.y4m").string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("bars.y4m: No space left on device"), std::string::npos) << r.err;
        // The unfinished video has to be gone, which also gives the next block its space back on
        // the same disk.
        EXPECT_TRUE(FilesIn(disk.Path()).empty());
    }
    {
        SCOPED_TRACE("a full disk under the images");
        const Result r = Decode(PalArgs() + std::vector<std::string>{"--output-dir", disk.Path().string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        // Whole images only: every file left is one finished BMP, and no index.
        const std::set<std::string> files = FilesIn(disk.Path());
        EXPECT_FALSE(files.empty());
        // The index would describe a finished folder, so its absence marks this one as incomplete.
        EXPECT_EQ(files.count("capture.json"), 0u);
        for (const std::string& file : files) {
            EXPECT_EQ(fs::path(file).extension(), ".bmp") << file;
            // 54 bytes of header and 312 rows of 2880 bytes, 898614 in all: a shorter file would
            // be the image that was cut off when the disk filled.
            EXPECT_EQ(fs::file_size(disk.Path() / file), 54u + 960u * 3u * 312u) << file;
        }
    }
}

// A capture piped in, decoded into a pipe: the bytes its file gives.
TEST_F(VideoCli, ACaptureFromStandardInputDecodesAsFromItsFile) {
    // The first - is the capture and the second the video. Standard input has no name to tell the
    // format from, so --format is given.
    const fs::path fromFile = outDir_ / "file.y4m", piped = outDir_ / "piped.y4m";
    ASSERT_EQ(Decode(PalArgs() + std::vector<std::string>{fromFile.string()}).exitCode, 0);
    const Result r =
        Shell("cat " + pal.string() + " | $DECODE --format u8 --input-rate 28625000 - - > " + piped.string());
    EXPECT_EQ(Codes(), "0 0") << r.err;
    EXPECT_TRUE(chromaloom::testing::IsOnlyTheReport(r.err)) << r.err;
    const std::string y4m = ReadFile(piped);
    // 0.3 seconds are about 7 frames; this keeps two nearly empty videos from passing as equal.
    EXPECT_GT(FramesIn(y4m), 5);
    EXPECT_TRUE(y4m == ReadFile(fromFile));
}

// Status 2 is for a command line that makes no sense, as against the 1 for a sound one that fails
// while running. The inputs named are real files where one is needed, so that the misuse is what
// gets refused.
TEST_F(VideoCli, MisusedOptionsAreUsageErrors) {
    const std::string bmp = std::string(CHROMALOOM_TEST_DATA) + "/golden/inputs/random_960x20.bmp";
    const std::string out = (outDir_ / "out").string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"capture into a BMP name", PalArgs() + std::vector<std::string>{out + ".bmp"}},
        {"two captures into a folder",
         std::vector<std::string>{"--output-dir", outDir_.string(), pal.string(), ntsc.string()}},
        {"image format for a video", PalArgs() + std::vector<std::string>{"--image-format", "png", out + ".y4m"}},
        {"--full for images", PalArgs() + std::vector<std::string>{"--full", "--output-dir", outDir_.string()}},
        {"unknown capture format", std::vector<std::string>{"--format", "mp3", pal.string(), out + ".y4m"}},
        {"standard input without its format", std::vector<std::string>{"--input-rate", "28625000", "-", out + ".y4m"}},
        {"input rate in exponent form", std::vector<std::string>{"--input-rate", "28e6", pal.string(), out + ".y4m"}},
        {"count of zero", PalArgs() + std::vector<std::string>{"--count", "0", out + ".y4m"}},
        {"a capture option for a BMP", std::vector<std::string>{"--start", "3", bmp, out + ".bmp"}},
        {"unknown colour stage", PalArgs() + std::vector<std::string>{"--colour", "vivid", out + ".y4m"}},
        {"a part into Matroska", PalArgs() + std::vector<std::string>{"--part", "1/2", out + ".mkv"}},
        {"unknown video format", PalArgs() + std::vector<std::string>{"--output-format", "avi", out + ".mkv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Decode(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err, "");
        // outDir_ is never cleared between the cases, so a file left by any of them also fails
        // those after it.
        EXPECT_TRUE(FilesIn(outDir_).empty());
    }
}

// Whatever chromaloom-import refuses, chromaloom-decode refuses with the same
// message, and writes nothing.
TEST_F(VideoCli, WhatTheImportRefusesIsRefusedTheSameWay) {
    const fs::path silence = work_ / "silence.u8";
    // One constant code for all two million samples: no sync pulses to lock to and nothing to
    // measure a rate from.
    std::ofstream(silence, std::ios::binary) << std::string(2000000, '\x80');
    struct Case {
        const char* what;
        std::vector<std::string> options;
        fs::path capture;
    };
    // Each of these is a well-formed command line whose fault shows only when the capture is read,
    // so the expected status is 1.
    const Case cases[] = {
        {"no rate for a raw capture, none measured", {}, silence},
        {"silence", {"--input-rate", "28625000"}, silence},
        {"a start past the end", {"--input-rate", "28625000", "--start", "100"}, pal},
        {"NTSC read as PAL", {"--system", "pal", "--input-rate", "28636363"}, ntsc},
        {"a rate half the measured one", {"--input-rate", "14318181"}, pal},
        {"u8 read as s16", {"--format", "s16"}, pal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The import runs first and supplies the expected message, so the test holds no wording of
        // its own. Its folder lies outside outDir_, which has to stay empty.
        const Result imported =
            Wait(SpawnProgram(std::vector<std::string>{CHROMALOOM_IMPORT} + c.options +
                                  std::vector<std::string>{c.capture.string(), (work_ / "import").string()},
                              work_ / "stdout", work_ / "stderr"),
                 work_ / "stdout", work_ / "stderr");
        ASSERT_EQ(imported.exitCode, 1) << imported.err;
        // Only the program's name in front may differ between the two messages.
        const std::string reason = imported.err.substr(std::string("chromaloom-import: ").size());

        // Video and folder outputs are both tried, with the same options and capture, since a
        // refusal must not depend on what is to be written.
        for (const bool video : {true, false}) {
            const Result r = Decode(
                c.options + (video ? std::vector<std::string>{c.capture.string(), (outDir_ / "out.y4m").string()}
                                   : std::vector<std::string>{"--output-dir", outDir_.string(), c.capture.string()}));
            EXPECT_EQ(r.exitCode, 1);
            // Compares all of standard error, so a further line from the decoder would fail as
            // well.
            EXPECT_EQ(r.err, "chromaloom-decode: " + reason);
            EXPECT_TRUE(FilesIn(outDir_).empty());
        }
    }
}

} // namespace
