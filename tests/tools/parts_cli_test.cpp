// A capture decoded in N parts (chromaloom-decode --part K/N) and joined
// (chromaloom-join) is byte for byte the video, or the folder of images, one
// run makes: PAL and NTSC, with the filter and with the frame comb (whose
// parts read the images before their first), N = 1, 2, 3 and 7, the 7-part cuts falling inside
// fields and one inside a stretch of silence. The captures are hacktv's colour
// bars with silence spliced in, over two seconds so that parts span the
// import's one-second segments.
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using chromaloom::testing::RunProgram;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct System {
    std::string Name, Mode;
    long long Rate; // hacktv renders whole lines at these: PAL 1024 samples a line, NTSC 910
    std::vector<std::string> Options;
};

const System Systems[] = {
    {"pal", "pal", 16000000, {"--input-rate", "16000000"}},
    {"ntsc", "ntsc", 14318181, {"--system", "ntsc", "--input-rate", "14318181"}},
    {"pal_frame_comb", "pal", 16000000, {"--input-rate", "16000000", "--separation", "frame-comb"}},
    {"ntsc_frame_comb", "ntsc", 14318181, {"--system", "ntsc", "--input-rate", "14318181", "--separation", "frame-comb"}},
    {"pal_transform", "pal", 16000000, {"--input-rate", "16000000", "--separation", "transform"}},
};

fs::path suiteDir;

// 2.2 s of bars with 0.15 s of silence from 1.2 s: the sixth of seven parts
// begins inside it.
fs::path MakeCapture(const System& system) {
    const fs::path path = suiteDir / (system.Name + ".u8");
    const long long rate = system.Rate;
    const std::string bars = "hacktv -m " + system.Mode + " -s " + std::to_string(rate) +
                             " -t uint8 -o file:/dev/stdout test:colourbars 2>/dev/null";
    const std::string command = "{ " + bars + " | head -c " + std::to_string(rate * 12 / 10) +
                                "; head -c " + std::to_string(rate * 15 / 100) + " /dev/zero; " + bars +
                                " | head -c " + std::to_string(rate * 85 / 100) + "; } > " + path.string();
    RunProgram("/bin/bash", {"-c", command}, suiteDir);
    return path;
}

class PartsCli : public ::testing::TestWithParam<System> {
protected:
    static void SetUpTestSuite() {
        std::string name = (fs::temp_directory_path() / "chromaloom-parts-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        suiteDir = name;
    }
    static void TearDownTestSuite() { fs::remove_all(suiteDir); }

    void SetUp() override {
        work_ = suiteDir / GetParam().Name;
        fs::create_directories(work_);
        capture_ = MakeCapture(GetParam());
        ASSERT_GT(fs::file_size(capture_), 30000000u) << "hacktv made no capture";
    }

    chromaloom::testing::ProgramResult Decode(std::vector<std::string> args) {
        std::vector<std::string> all = GetParam().Options;
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram(CHROMALOOM_DECODE, all, work_);
    }

    fs::path work_, capture_;
};

TEST_P(PartsCli, VideoPartsJoinToOneRun) {
    ASSERT_EQ(Decode({capture_.string(), (work_ / "one.y4m").string()}).exitCode, 0);
    const std::string one = ReadFile(work_ / "one.y4m");
    for (int n : {1, 2, 3, 7}) {
        std::vector<std::string> join;
        for (int k = 1; k <= n; ++k) {
            const fs::path part = work_ / ("part" + std::to_string(k) + ".y4m");
            const auto decoded = Decode({"--part", std::to_string(k) + "/" + std::to_string(n), capture_.string(),
                                         part.string()});
            ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
            join.push_back(part.string());
        }
        join.push_back((work_ / "joined.y4m").string());
        const auto joined = RunProgram(CHROMALOOM_JOIN, join, work_);
        ASSERT_EQ(joined.exitCode, 0) << joined.err;
        EXPECT_TRUE(ReadFile(work_ / "joined.y4m") == one) << n << " parts joined differ from one run";
    }
    // The parts of the last join: each needed, once, in order.
    const std::string p1 = (work_ / "part1.y4m").string(), p2 = (work_ / "part2.y4m").string(),
                      out = (work_ / "bad.y4m").string();
    const struct {
        std::vector<std::string> Args;
        std::string Message;
    } refused[] = {
        {{p1, p2, out}, "is part 1 of 7, but 2 parts were given"},
        {{p2, p1, p1, p1, p1, p1, p1, out}, "is part 2 of 7, given as part 1"},
        {{(work_ / "one.y4m").string(), out}, "is not a part of a capture's video"},
    };
    for (const auto& bad : refused) {
        const auto result = RunProgram(CHROMALOOM_JOIN, bad.Args, work_);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(bad.Message), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_P(PartsCli, ImagePartsJoinToOneRun) {
    fs::create_directories(work_ / "one");
    ASSERT_EQ(Decode({"--output-dir", (work_ / "one").string(), capture_.string()}).exitCode, 0);
    std::vector<std::string> join;
    for (int k = 1; k <= 3; ++k) {
        const fs::path part = work_ / ("dir" + std::to_string(k));
        fs::create_directories(part);
        ASSERT_EQ(Decode({"--part", std::to_string(k) + "/3", "--output-dir", part.string(), capture_.string()}).exitCode,
                  0);
        join.push_back(part.string());
    }
    join.push_back((work_ / "joined").string());
    const auto joined = RunProgram(CHROMALOOM_JOIN, join, work_);
    ASSERT_EQ(joined.exitCode, 0) << joined.err;
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(work_ / "one")) {
        const fs::path other = work_ / "joined" / entry.path().filename();
        EXPECT_TRUE(ReadFile(entry.path()) == ReadFile(other)) << other << " differs";
        ++files;
    }
    EXPECT_EQ(files, std::size_t(std::distance(fs::directory_iterator(work_ / "joined"), fs::directory_iterator())));
    // Joining again into the same folder would mix two captures' images.
    const auto again = RunProgram(CHROMALOOM_JOIN, join, work_);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("already holds a capture"), std::string::npos) << again.err;
}

// --start finds its image by counting the segments before it, and a second
// time from the counts kept in the cache folder; a damaged cache is counted
// afresh. Every way gives the images of one run.
TEST_P(PartsCli, StartGivesTheImagesOfOneRun) {
    const fs::path cache = work_ / "cache";
    setenv("CHROMALOOM_CACHE", cache.c_str(), 1);
    fs::create_directories(work_ / "all");
    ASSERT_EQ(Decode({"--output-dir", (work_ / "all").string(), capture_.string()}).exitCode, 0);
    auto started = [&](const std::string& name) {
        const fs::path folder = work_ / name;
        fs::create_directories(folder);
        const auto result = Decode({"--start", "55", "--count", "3", "--output-dir", folder.string(), capture_.string()});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        for (const char* image : {"000055.bmp", "000056.bmp", "000057.bmp"})
            EXPECT_TRUE(ReadFile(folder / image) == ReadFile(work_ / "all" / image)) << name << " " << image;
    };
    fs::remove_all(cache);
    started("counted");
    ASSERT_TRUE(fs::exists(cache) && !fs::is_empty(cache)) << "no counts kept";
    started("from-the-counts");
    for (const auto& entry : fs::directory_iterator(cache))
        std::ofstream(entry.path(), std::ios::trunc) << "{\"key\": [";
    started("damaged-counts");
    unsetenv("CHROMALOOM_CACHE");
}

INSTANTIATE_TEST_SUITE_P(Systems, PartsCli, ::testing::ValuesIn(Systems),
                         [](const ::testing::TestParamInfo<System>& system) { return system.param.Name; });

TEST(PartOption, MisuseIsAUsageError) {
    const fs::path work = fs::temp_directory_path();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--input-rate", "16000000", "--part", "0/3", "x.u8", "x.y4m"},
             {"--input-rate", "16000000", "--part", "4/3", "x.u8", "x.y4m"},
             {"--input-rate", "16000000", "--part", "1/3", "--start", "5", "x.u8", "x.y4m"},
             {"--input-rate", "16000000", "--part", "1/3", "x.u8", "-"},
         }) {
        const auto result = RunProgram(CHROMALOOM_DECODE, args, work);
        EXPECT_EQ(result.exitCode, 2) << args[3] << ": " << result.err;
    }
}

} // namespace
