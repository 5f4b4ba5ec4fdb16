// A capture that loses its picture for a while, through the programs: its
// video keeps the length and the frames of the same capture without the
// loss, the images filled in are marked in capture.json, and the run says
// how many it filled. An import stopped halfway keeps the index of what it
// wrote.
#include "capture_signal.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using chromaloom::testing::CaptureSignalOptions;

constexpr double Rate = 5e6;

// An 8-bit capture of `seconds` of bars, made a second at a time so that no
// more than a second is held at once; seconds in [gapFrom, gapTo) are replaced
// by code 0 (a card's silence below the sync tip) or by noise.
void WriteCapture(const fs::path& path, bool pal, int seconds, int gapFrom, int gapTo, bool noise) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> code(0, 255);
    for (int second = 0; second < seconds; ++second) {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(Rate));
        if (second >= gapFrom && second < gapTo) {
            for (unsigned char& byte : bytes)
                byte = noise ? static_cast<unsigned char>(code(random)) : 0;
        } else {
            CaptureSignalOptions o;
            o.Pal = pal;
            o.Rate = Rate;
            o.Seconds = 1;
            o.StartLines = 0.37 + second / chromaloom::testing::LineSeconds(pal);
            const std::vector<float> codes = chromaloom::testing::QuantiseTo8Bits(chromaloom::testing::MakeCapture(o));
            std::transform(codes.begin(), codes.end(), bytes.begin(), [](float c) { return static_cast<unsigned char>(c); });
        }
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

// The hash of every frame of the y4m the capture decodes to, read through a pipe.
std::vector<std::size_t> FrameHashes(const fs::path& capture, bool pal) {
    const std::string command = std::string(CHROMALOOM_DECODE) + " --input-rate 5000000 --rate 10000000 --system " +
                                (pal ? "pal" : "ntsc") + " " + capture.string() + " - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::size_t> hashes;
    if (pipe == nullptr)
        return hashes;
    char header[200];
    if (std::fgets(header, sizeof header, pipe) != nullptr) {
        int width = 0, height = 0;
        std::sscanf(header, "YUV4MPEG2 W%d H%d", &width, &height);
        std::string frame(std::size_t(width) * std::size_t(height) * 3, '\0');
        char mark[6];
        while (std::fread(mark, 1, 6, pipe) == 6 && std::fread(frame.data(), 1, frame.size(), pipe) == frame.size())
            hashes.push_back(std::hash<std::string>{}(frame));
    }
    EXPECT_EQ(pclose(pipe), 0);
    return hashes;
}

class TimeKeptCli : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("chromaloom-time-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// Ten seconds without a picture in the middle of twelve: PAL silence, NTSC noise.
TEST_P(TimeKeptCli, TenSecondsLostKeepTheVideosLengthAndLaterFrames) {
    const bool pal = GetParam();
    const fs::path clean = dir_ / "clean.u8", lost = dir_ / "lost.u8";
    WriteCapture(clean, pal, 12, 0, 0, false);
    WriteCapture(lost, pal, 12, 1, 11, !pal);
    const std::vector<std::size_t> whole = FrameHashes(clean, pal), kept = FrameHashes(lost, pal);
    const double frameSeconds = pal ? 0.04 : 1001.0 / 30000;
    ASSERT_GT(double(whole.size()), 11.9 / frameSeconds - 2);
    ASSERT_EQ(kept.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const double seconds = double(i) * frameSeconds;
        if (seconds + frameSeconds < 0.95 || seconds > 11.15) {
            EXPECT_EQ(kept[i], whole[i]) << "frame " << i;
        } else if (seconds > 1.1 && seconds + frameSeconds < 10.9) {
            EXPECT_NE(kept[i], whole[i]) << "frame " << i << " is the picture that was lost";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Systems, TimeKeptCli, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& system) { return system.param ? "Pal" : "Ntsc"; });

// The index marks what was filled and why, and counts it; so does the report.
TEST_F(TimeKeptCli, FilledImagesAreMarkedCountedAndTold) {
    const fs::path capture = dir_ / "gap.u8";
    WriteCapture(capture, true, 3, 1, 2, false);
    const fs::path folder = dir_ / "images";
    const auto r = chromaloom::testing::RunProgram(
        CHROMALOOM_IMPORT, {"--input-rate", "5000000", "--rate", "4000000", capture.string(), folder.string()}, dir_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::ifstream in(folder / "capture.json");
    const nlohmann::json index = nlohmann::json::parse(in);
    std::int64_t filled = 0;
    for (const auto& image : index.at("images"))
        if (image.value("filled", false)) {
            ++filled;
            EXPECT_EQ(image.at("reason"), "no picture found: silence, noise or lost sync");
            EXPECT_GE(image.at("first_sample").get<double>(), 0.95 * Rate);
            // The picture may take a field or two to be found again.
            EXPECT_LE(image.at("first_sample").get<double>(), 2.1 * Rate);
        }
    EXPECT_GE(filled, 49);
    EXPECT_LE(filled, 54);
    const std::size_t images = index.at("images").size();
    EXPECT_GE(images, 149u);
    EXPECT_EQ(index.at("summary").at("images"), images);
    EXPECT_EQ(index.at("summary").at("images_filled"), filled);
    EXPECT_EQ(index.at("summary").at("samples_read"), 3 * 5000000);
    EXPECT_NE(r.err.find(std::to_string(images) + " images (" + std::to_string(filled) +
                         " filled where no picture was found)"),
              std::string::npos)
        << r.err;
}

// Ctrl+C while the capture still comes through a pipe: the images written
// stay, and capture.json lists exactly them, saying the run was stopped.
TEST_F(TimeKeptCli, AnImportStoppedHalfwayKeepsTheIndexOfItsImages) {
    const fs::path capture = dir_ / "bars.u8", fifo = dir_ / "pipe", folder = dir_ / "images";
    WriteCapture(capture, true, 2, 0, 0, false);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid = chromaloom::testing::SpawnProgram(
        {CHROMALOOM_IMPORT, "--format", "u8", "--input-rate", "5000000", "--rate", "4000000", fifo.string(),
         folder.string()},
        dir_ / "stdout", dir_ / "stderr");
    ASSERT_GT(pid, 0);
    const int pipe = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(pipe, 0);
    std::ifstream in(capture, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t half = bytes.size() / 2;
    ASSERT_EQ(write(pipe, bytes.data(), half), ssize_t(half));
    // The first second's images, then the interruption, then the rest.
    for (int tries = 0; tries < 1000 && !fs::exists(folder / "000030.bmp"); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    signal(SIGPIPE, SIG_IGN); // the import may be gone before the rest is written
    (void)!write(pipe, bytes.data() + half, bytes.size() - half);
    close(pipe);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);

    std::ifstream indexFile(folder / "capture.json");
    ASSERT_TRUE(indexFile.good()) << "the index of the images written";
    const nlohmann::json index = nlohmann::json::parse(indexFile);
    std::set<std::string> listed, present;
    for (const auto& image : index.at("images"))
        listed.insert(image.at("file").get<std::string>());
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".bmp")
            present.insert(entry.path().filename().string());
    EXPECT_EQ(listed, present);
    EXPECT_GE(listed.size(), 31u);
    EXPECT_LT(listed.size(), 99u) << "the import ended before the interruption";
    ASSERT_EQ(index.at("summary").at("warnings").size(), 1u);
    EXPECT_EQ(index.at("summary").at("warnings")[0].get<std::string>().rfind("stopped after ", 0), 0u);
}

} // namespace
