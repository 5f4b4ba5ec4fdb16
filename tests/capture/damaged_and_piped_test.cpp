// Captures read to their end whatever happened to them: from a pipe on
// standard input, cut short, or with damaged bytes inside; what was read past
// is reported as warnings naming the file and the position.
#include "capture_files.h"
#include "file_bytes.h"
#include "open_capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

namespace chromaloom {
namespace {

namespace fs = std::filesystem;
using testing::CaptureKind;

// A smooth signal that never stays at one value: no frame of it is silent.
std::vector<float> Wave(std::size_t count) {
    std::vector<float> signal(count);
    for (std::size_t i = 0; i < count; ++i)
        signal[i] = float(0.5 + 0.4 * std::sin(double(i) * 0.0123) + 0.05 * std::sin(double(i) * 0.77));
    return signal;
}

std::vector<float> Stored(CaptureKind kind, const std::vector<float>& signal) {
    std::vector<float> stored;
    for (const float level : signal)
        stored.push_back(float(testing::StoredValue(kind, level)));
    return stored;
}

std::vector<float> ReadAll(SampleSource& source, std::size_t block = 997) {
    std::vector<float> all, buffer(block);
    while (const std::size_t got = source.Read(buffer))
        all.insert(all.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(got));
    return all;
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Standard input, for as long as it lives, is a pipe that a thread fills
// with `bytes`.
class PipedStandardInput {
public:
    explicit PipedStandardInput(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
        std::signal(SIGPIPE, SIG_IGN); // a reader that stops early closes the pipe on the writer
        int ends[2];
        if (pipe(ends) != 0)
            throw std::runtime_error("no pipe");
        saved_ = dup(STDIN_FILENO);
        dup2(ends[0], STDIN_FILENO);
        close(ends[0]);
        writer_ = std::thread([this, fd = ends[1]] {
            for (std::size_t done = 0; done < bytes_.size();) {
                const ssize_t wrote = write(fd, bytes_.data() + done, bytes_.size() - done);
                if (wrote <= 0)
                    break;
                done += std::size_t(wrote);
            }
            close(fd);
        });
    }
    ~PipedStandardInput() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
        writer_.join();
    }

private:
    std::vector<std::uint8_t> bytes_;
    int saved_ = -1;
    std::thread writer_;
};

class DamagedAndPiped : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "chromaloom-damaged-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

constexpr double Rate = 28636363;

std::string Joined(const std::vector<ReadWarning>& warnings) {
    std::string text;
    for (const auto& w : warnings)
        text += "[" + std::to_string(w.Position) + "] " + w.Text + "\n";
    return text;
}

TEST_F(DamagedAndPiped, EveryFormatButTbcReadsFromStandardInput) {
    const std::vector<float> signal = Wave(300000);
    for (const auto kind : {CaptureKind::U8, CaptureKind::S8, CaptureKind::U16, CaptureKind::S16, CaptureKind::F32,
                            CaptureKind::Wav, CaptureKind::Flac}) {
        const std::string format = testing::ExtensionOf(kind);
        SCOPED_TRACE(format);
        const fs::path path = dir_ / ("capture." + format);
        testing::WriteCapture(path, kind, signal, Rate);
        PipedStandardInput input(testing::ReadBytes(path));
        const auto source = OpenCapture("-", {format, Rate});
        EXPECT_EQ(source->FileName(), "-");
        EXPECT_EQ(source->FormatName(), format);
        // Known only at the end, unless the header states it.
        EXPECT_EQ(source->Length(),
                  kind == CaptureKind::Flac ? std::optional(std::int64_t(signal.size())) : std::nullopt);
        EXPECT_FALSE(source->Seek(0)); // a pipe is read front to back, by one reader
        EXPECT_EQ(ReadAll(*source), Stored(kind, signal));
        EXPECT_EQ(Joined(source->TakeWarnings()), "");
    }
    // A WAV written into a pipe leaves its sizes open (all ones): read to
    // the end, which is no cut.
    const fs::path path = dir_ / "open.wav";
    testing::WriteCapture(path, CaptureKind::Wav, signal, Rate);
    std::vector<std::uint8_t> bytes = testing::ReadBytes(path);
    for (const std::size_t at : {4, 40})
        std::fill_n(bytes.begin() + std::ptrdiff_t(at), 4, 0xFF);
    PipedStandardInput input(bytes);
    const auto source = OpenCapture("-", {"wav", Rate});
    EXPECT_EQ(ReadAll(*source), Stored(CaptureKind::Wav, signal));
    EXPECT_EQ(Joined(source->TakeWarnings()), "");
}

TEST_F(DamagedAndPiped, StandardInputNeedsItsFormatAndCannotBeATbc) {
    struct Case {
        std::string format;
        const char* says;
    };
    for (const Case& c : {Case{"", "Standard input has no name to tell its format by; the formats read are u8"},
                          Case{"tbc", "cannot be read from standard input: its fields are described by the JSON"}}) {
        PipedStandardInput input({1, 2, 3, 4});
        try {
            OpenCapture("-", {c.format, Rate});
            ADD_FAILURE() << "opened standard input as '" << c.format << "'";
        } catch (const CaptureError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

// A file's name comes first in every warning, then where it ends.
void ExpectOneEndWarning(SampleSource& source, const std::string& name, std::int64_t end, const std::string& says) {
    const auto warnings = source.TakeWarnings();
    ASSERT_EQ(warnings.size(), 1u) << Joined(warnings);
    EXPECT_EQ(warnings[0].Position, end);
    EXPECT_EQ(warnings[0].Text.rfind(name, 0), 0u) << warnings[0].Text;
    for (const std::string& part : {"sample " + std::to_string(end) + " (", says})
        EXPECT_NE(warnings[0].Text.find(part), std::string::npos) << "'" << part << "' not in: " << warnings[0].Text;
}

// Cut inside a sample, inside the data or inside a frame: every whole sample
// before the cut is given as stored, then one warning says where the file ends.
TEST_F(DamagedAndPiped, ACaptureCutShortGivesWhatItHoldsAndSaysWhereItEnds) {
    const std::vector<float> signal = Wave(400000);
    struct Case {
        CaptureKind kind;
        bool piped;
        const char* says;
    };
    const Case cases[] = {
        {CaptureKind::U16, false, "holds 1 of a u16 sample's 2 bytes"},
        {CaptureKind::F32, false, "holds 3 of a f32 sample's 4 bytes"},
        {CaptureKind::F32, true, "holds 3 of a f32 sample's 4 bytes"},
        {CaptureKind::Wav, false, "before the 400000 samples its WAV header states: the file is cut short"},
        {CaptureKind::Wav, true, "before the 400000 samples its WAV header states: the file is cut short"},
        {CaptureKind::Flac, false, "before the 400000 samples its FLAC header states"},
        {CaptureKind::Flac, true, "before the 400000 samples its FLAC header states"},
    };
    for (const Case& c : cases) {
        const std::string format = testing::ExtensionOf(c.kind);
        SCOPED_TRACE(format + (c.piped ? " through a pipe" : " file"));
        const fs::path path = dir_ / ("cut." + format);
        testing::WriteCapture(path, c.kind, signal, Rate);
        std::vector<std::uint8_t> bytes = testing::ReadBytes(path);
        // Past the middle, and never on a sample's edge.
        bytes.resize(bytes.size() * 5 / 8 / 4 * 4 + 3);
        WriteBytes(path, bytes);
        std::optional<PipedStandardInput> input;
        if (c.piped)
            input.emplace(bytes);
        const auto source = OpenCapture(c.piped ? "-" : path.string(), {format, Rate});
        const std::vector<float> read = ReadAll(*source);
        EXPECT_GT(read.size(), signal.size() / 2);
        ASSERT_LT(read.size(), signal.size());
        const std::vector<float> stored = Stored(c.kind, signal);
        for (std::size_t i = 0; i < read.size(); ++i)
            ASSERT_EQ(read[i], stored[i]) << "sample " << i;
        ExpectOneEndWarning(*source, c.piped ? "standard input" : path.string(), std::int64_t(read.size()), c.says);
        std::vector<float> more(10);
        EXPECT_EQ(source->Read(more), 0u);
        EXPECT_TRUE(source->TakeWarnings().empty()) << "the end is reported once";
    }
}

// The stretches that warnings say were read as silence, as [first, end).
std::vector<std::pair<std::int64_t, std::int64_t>> SilencedStretches(const std::vector<ReadWarning>& warnings) {
    std::vector<std::pair<std::int64_t, std::int64_t>> stretches;
    for (const auto& w : warnings) {
        const std::size_t lost = w.Text.rfind("): ");
        EXPECT_NE(w.Text.find("read as silence"), std::string::npos) << w.Text;
        if (lost != std::string::npos && w.Text.find("read as silence") != std::string::npos)
            stretches.emplace_back(w.Position, w.Position + std::stoll(w.Text.substr(lost + 3)));
    }
    return stretches;
}

// Bytes overwritten inside the stream: the frames they hit are given as
// silence of the length they covered, every later sample keeps its place, and
// a warning for each damaged stretch names the file and where and how long it
// is. Through a pipe the same; a seek lands on the same samples as reading.
TEST_F(DamagedAndPiped, DamageInsideAFlacIsReadAsSilenceOfTheTimeItCovered) {
    const std::vector<float> signal = Wave(600000);
    const std::vector<float> stored = Stored(CaptureKind::Flac, signal);
    const fs::path clean = dir_ / "clean.flac";
    testing::WriteCapture(clean, CaptureKind::Flac, signal, Rate);
    const std::vector<std::uint8_t> cleanBytes = testing::ReadBytes(clean);
    // The first frame header past a point: its sync code, then a reserved 0 bit.
    const auto frameAfter = [&](std::size_t from) {
        for (std::size_t i = from; i + 1 < cleanBytes.size(); ++i)
            if (cleanBytes[i] == 0xFF && (cleanBytes[i + 1] & 0xFE) == 0xF8)
                return i;
        return cleanBytes.size();
    };
    const std::size_t size = cleanBytes.size();
    struct Damage {
        std::size_t at, bytes;
        std::uint8_t value;
    };
    struct Case {
        const char* name;
        std::vector<Damage> damage;
        std::size_t stretches;
        std::int64_t mostLost; // samples a stretch may cost: the frames the damage touches
    };
    const Case cases[] = {
        {"8 bytes a third of the way in", {{size / 3, 8, 0xA5}}, 1, 2 * 4096},
        {"a third and two thirds of the way in", {{size / 3, 8, 0xA5}, {2 * size / 3, 8, 0x5A}}, 2, 2 * 4096},
        {"a frame's sync code", {{frameAfter(size / 2), 2, 0x00}}, 1, 4096},
        {"a frame's header", {{frameAfter(size / 2) + 2, 2, 0x77}}, 1, 4096},
        {"a run of zeros, as a bad sector leaves", {{size / 4, 4096, 0x00}}, 1, 4 * 4096},
    };
    const fs::path path = dir_ / "damaged.flac";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = cleanBytes;
        for (const Damage& d : c.damage)
            std::fill_n(bytes.begin() + std::ptrdiff_t(d.at), d.bytes, d.value);
        WriteBytes(path, bytes);
        std::vector<float> read;
        std::vector<ReadWarning> warnings;
        {
            const auto source = OpenCapture(path.string(), {"", Rate});
            read = ReadAll(*source);
            warnings = source->TakeWarnings();
        }
        ASSERT_EQ(read.size(), stored.size());
        ASSERT_EQ(warnings.size(), c.stretches) << Joined(warnings);
        for (const auto& w : warnings) {
            EXPECT_EQ(
                w.Text.rfind(path.string() + ": damaged FLAC data at sample " + std::to_string(w.Position) + " (", 0),
                0u)
                << w.Text;
        }
        const auto stretches = SilencedStretches(warnings);
        std::int64_t silenced = 0;
        for (std::size_t i = 0; i < read.size(); ++i) {
            if (read[i] == stored[i])
                continue;
            ASSERT_EQ(read[i], 0) << "sample " << i;
            const auto in = std::find_if(stretches.begin(), stretches.end(), [&](const auto& s) {
                return std::int64_t(i) >= s.first && std::int64_t(i) < s.second;
            });
            ASSERT_NE(in, stretches.end()) << "sample " << i << " silenced without a warning:\n" << Joined(warnings);
            ++silenced;
        }
        EXPECT_GT(silenced, 0);
        for (const auto& s : stretches)
            EXPECT_LE(s.second - s.first, c.mostLost) << "sound frames after the damage are lost";

        PipedStandardInput input(bytes);
        const auto piped = OpenCapture("-", {"flac", Rate});
        EXPECT_EQ(ReadAll(*piped), read);
        std::vector<ReadWarning> pipedWarnings = piped->TakeWarnings();
        for (auto& w : pipedWarnings)
            w.Text.replace(0, std::string("standard input").size(), path.string());
        EXPECT_EQ(Joined(pipedWarnings), Joined(warnings));

        for (const auto& [first, end] : stretches) {
            for (const std::int64_t position : {first - 5000, first, (first + end) / 2, end, end + 3}) {
                SCOPED_TRACE("seek to " + std::to_string(position));
                const auto source = OpenCapture(path.string(), {"", Rate});
                ASSERT_TRUE(source->Seek(position));
                std::vector<float> block(20000);
                block.resize(source->Read(block));
                ASSERT_EQ(block.size(), 20000u);
                EXPECT_TRUE(std::equal(block.begin(), block.end(), read.begin() + position));
            }
        }
    }
}

// A header that states fewer samples than the frames hold: the frames past
// that length are no part of the capture, read or sought.
TEST_F(DamagedAndPiped, AFlacHeaderStatingFewerSamplesEndsTheCaptureThere) {
    const std::vector<float> signal = Wave(600000);
    const fs::path path = dir_ / "header.flac";
    testing::WriteCapture(path, CaptureKind::Flac, signal, Rate);
    std::vector<std::uint8_t> bytes = testing::ReadBytes(path);
    // STREAMINFO's 36-bit total of samples ends its 18th byte, after "fLaC" and the block header.
    constexpr std::uint64_t Stated = 300100;
    bytes[8 + 13] = std::uint8_t((bytes[8 + 13] & 0xF0) | (Stated >> 32));
    for (int i = 0; i < 4; ++i)
        bytes[std::size_t(8 + 14 + i)] = std::uint8_t(Stated >> (24 - 8 * i));
    WriteBytes(path, bytes);

    const auto source = OpenCapture(path.string(), {"", Rate});
    EXPECT_EQ(source->Length(), std::int64_t(Stated));
    const std::vector<float> read = ReadAll(*source);
    ASSERT_EQ(read.size(), Stated / 4096 * 4096); // the whole frames within it
    const std::vector<float> stored = Stored(CaptureKind::Flac, signal);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), stored.begin()));
    ExpectOneEndWarning(*source, path.string(), std::int64_t(read.size()), "before the 300100 samples its FLAC header");
    for (const std::int64_t position :
         {std::int64_t(200000), std::int64_t(read.size()) - 10, std::int64_t(read.size()) + 10}) {
        SCOPED_TRACE(position);
        const auto seeking = OpenCapture(path.string(), {"", Rate});
        ASSERT_TRUE(seeking->Seek(position));
        std::vector<float> block(20000);
        block.resize(seeking->Read(block));
        const std::size_t expected =
            std::min<std::size_t>(20000, std::max<std::int64_t>(0, std::int64_t(read.size()) - position));
        ASSERT_EQ(block.size(), expected);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), read.begin() + position));
    }
}

} // namespace
} // namespace chromaloom
