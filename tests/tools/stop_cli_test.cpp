// The capture programs told to stop (SIGINT, SIGTERM, SIGHUP) while their
// input or output stalls: a writer into their named pipe that pauses, a
// reader of their output that stops reading. Each run ends with 128 + the
// signal's number, keeps whole frames or images, and leaves no temporary file.
#include "file_bytes.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using chromaloom::testing::ReadFile;
using chromaloom::testing::FilesIn;
using chromaloom::testing::SpawnProgram;
using Clock = std::chrono::steady_clock;

// hacktv's PAL bars at 28.625 MHz (1832 samples a line), one byte a sample.
constexpr long long Rate = 28625000;
constexpr std::size_t FrameBytes = 6 + 3 * 800 * 576; // "FRAME\n" and the 4:4:4 picture

// Waits for the program's end, at most `limit`; its exit status (128 + the
// signal that ended it), or nothing when it still runs.
std::optional<int> ExitWithin(pid_t pid, std::chrono::seconds limit, double& tookMs) {
    const auto start = Clock::now();
    while (Clock::now() - start < limit) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            tookMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

class StopCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string name = (fs::temp_directory_path() / "chromaloom-stop-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        suiteDir = name;
        capture = suiteDir / "bars.u8";
        const std::string command = "hacktv -m pal -s " + std::to_string(Rate) +
                                    " -t uint8 -o file:/dev/stdout test:colourbars 2>/dev/null | head -c " +
                                    std::to_string(Rate / 10) + " > " + capture.string();
        std::system(command.c_str());
    }
    static void TearDownTestSuite() { fs::remove_all(suiteDir); }

    void SetUp() override {
        if (!fs::exists(capture) || fs::file_size(capture) < std::uintmax_t(Rate / 10))
            GTEST_SKIP() << "hacktv made no capture";
        work_ = suiteDir / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        outDir_ = work_ / "out";
        fs::create_directories(outDir_);
    }

    static inline fs::path suiteDir, capture;
    fs::path work_, outDir_;
};

// The capture through a named pipe whose writer stops after 0.1 s of it (two
// frames) and keeps the pipe open: the program is told to stop while it waits
// for more.
TEST_F(StopCli, AStalledInputEndsTheRunWhenTold) {
    struct Case {
        const char* program;
        int signal;
    };
    for (const Case c : {Case{CHROMALOOM_DECODE, SIGINT}, Case{CHROMALOOM_DECODE, SIGTERM},
                         Case{CHROMALOOM_DECODE, SIGHUP}, Case{CHROMALOOM_IMPORT, SIGINT}}) {
        const bool decode = std::string(c.program) == CHROMALOOM_DECODE;
        SCOPED_TRACE(std::string(decode ? "decode" : "import") + ", signal " + std::to_string(c.signal));
        const fs::path fifo = work_ / "in.u8", out = decode ? outDir_ / "cut.y4m" : outDir_ / "images";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const pid_t pid = SpawnProgram({c.program, "--input-rate", std::to_string(Rate), fifo.string(), out.string()},
                                       work_ / "stdout", work_ / "stderr");
        ASSERT_GT(pid, 0);
        const int writer = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        const std::string bytes = ReadFile(capture);
        ASSERT_EQ(write(writer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        // Once all was read, the program waits for more.
        for (int tries = 0; tries < 2000; ++tries) {
            int unread = 0;
            if (ioctl(writer, FIONREAD, &unread) == 0 && unread == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // And once it has written a frame or an image (a slow build takes a while).
        for (int tries = 0; tries < 6000; ++tries) {
            std::error_code none;
            if (decode ? chromaloom::testing::BytesWrittenInto(pid, outDir_).value_or(0) > FrameBytes
                       : fs::exists(out / "000000.bmp", none))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(pid, c.signal);
        double tookMs = 0;
        const std::optional<int> code = ExitWithin(pid, std::chrono::seconds(20), tookMs);
        close(writer);
        if (!code) {
            waitpid(pid, nullptr, 0);
            ADD_FAILURE() << "still running 20 s after the signal";
        } else {
            std::cout << "stopped " << tookMs << " ms after the signal\n";
            EXPECT_EQ(*code, 128 + c.signal) << ReadFile(work_ / "stderr");
        }
        if (decode) {
            EXPECT_EQ(FilesIn(outDir_), std::set<std::string>{"cut.y4m"});
            const std::string video = ReadFile(out);
            const std::size_t header = video.find('\n') + 1;
            EXPECT_GE(video.size(), header + FrameBytes);
            EXPECT_EQ((video.size() - header) % FrameBytes, 0u) << video.size();
        } else {
            const std::set<std::string> files = FilesIn(out);
            EXPECT_TRUE(files.contains("capture.json"));
            for (const auto& name : files)
                EXPECT_TRUE(name == "capture.json" || name.ends_with(".bmp")) << name;
        }
        fs::remove(fifo);
        fs::remove_all(outDir_);
        fs::create_directories(outDir_);
    }
}

// A named pipe that nobody has opened yet at its other end: the program waits
// to open it, and is told to stop while it waits.
TEST_F(StopCli, APipeNotYetOpenedAtItsOtherEndEndsTheRunWhenTold) {
    for (const bool input : {true, false}) {
        SCOPED_TRACE(input ? "input with no writer" : "output with no reader");
        const fs::path fifo = work_ / (input ? "in.u8" : "out.y4m");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const fs::path in = input ? fifo : capture, out = input ? outDir_ / "cut.y4m" : fifo;
        const pid_t pid = SpawnProgram({CHROMALOOM_DECODE, "--input-rate", std::to_string(Rate), in.string(),
                                        out.string()},
                                       work_ / "stdout", work_ / "stderr");
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, SIGINT);
        double tookMs = 0;
        const std::optional<int> code = ExitWithin(pid, std::chrono::seconds(20), tookMs);
        if (!code) {
            // Open the other end, so that the program can end.
            const int other = open(fifo.c_str(), input ? O_WRONLY : O_RDONLY);
            close(other);
            waitpid(pid, nullptr, 0);
            ADD_FAILURE() << "still running 20 s after the signal";
        } else {
            std::cout << "stopped " << tookMs << " ms after the signal\n";
            EXPECT_EQ(*code, 128 + SIGINT) << ReadFile(work_ / "stderr");
        }
        EXPECT_TRUE(FilesIn(outDir_).empty());
        fs::remove(fifo);
    }
}

// A reader that stops reading the video: through a named pipe given as the
// output, and through standard output.
TEST_F(StopCli, AStalledOutputEndsTheRunWhenTold) {
    for (const bool standardOutput : {false, true}) {
        SCOPED_TRACE(standardOutput ? "standard output" : "named pipe");
        const fs::path fifo = work_ / "out.y4m";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        std::vector<std::string> args = {CHROMALOOM_DECODE, "--input-rate", std::to_string(Rate), capture.string(),
                                         standardOutput ? "-" : fifo.string()};
        const pid_t pid = SpawnProgram(args, standardOutput ? fifo : work_ / "stdout", work_ / "stderr");
        ASSERT_GT(pid, 0);
        // Nothing is read: the pipe fills and the program waits to write.
        int held = -1;
        for (int tries = 0; tries < 600; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            int unread = 0;
            ioctl(reader, FIONREAD, &unread);
            if (unread > 0 && unread == held)
                break;
            held = unread;
        }
        const int signal = standardOutput ? SIGHUP : SIGTERM;
        kill(pid, signal);
        double tookMs = 0;
        const std::optional<int> code = ExitWithin(pid, std::chrono::seconds(20), tookMs);
        if (!code) {
            // Read what waits, so that the program can end.
            std::thread drain([&] {
                std::vector<char> buffer(1 << 16);
                pollfd ready{reader, POLLIN, 0};
                while (poll(&ready, 1, 1000) > 0 && read(reader, buffer.data(), buffer.size()) > 0) {
                }
            });
            waitpid(pid, nullptr, 0);
            drain.join();
            ADD_FAILURE() << "still running 20 s after the signal";
        } else {
            std::cout << "stopped " << tookMs << " ms after the signal\n";
            EXPECT_EQ(*code, 128 + signal) << ReadFile(work_ / "stderr");
        }
        close(reader);
        fs::remove(fifo);
        EXPECT_TRUE(FilesIn(work_) == (std::set<std::string>{"out", "stdout", "stderr"}) ||
                    FilesIn(work_) == (std::set<std::string>{"out", "stderr"}));
    }
}

} // namespace
