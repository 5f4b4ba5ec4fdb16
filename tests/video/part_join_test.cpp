// Joining parts of a video: the part marks go, a field 1 that ends a part is
// woven with the field 2 that begins the next (across an empty part too),
// other lone fields stay as they are, and wrong parts are refused with
// nothing committed. Tiny hand-made streams of 2 x 4 pictures.
#include "memory_sink.h"
#include "part_join.h"
#include "y4m_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace chromaloom {
namespace {

namespace fs = std::filesystem;

const std::string Header = "YUV4MPEG2 W2 H4 F25:1 It A1:1 C444";

// A frame of three 2 x 4 planes whose rows hold `top` and `bottom` in turn: a
// woven frame when they differ, a lone field shown twice when they agree.
std::string Planes(char top, char bottom) {
    std::string planes;
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < 4; ++row)
            planes += std::string(2, row % 2 == 0 ? top : bottom);
    return planes;
}

struct Frame {
    std::string Marker; // "FRAME", "FRAME Xfield=1", "FRAME Xfield=2"
    char Top, Bottom;
};

fs::path WritePart(const std::string& name, int k, int n, const std::vector<Frame>& frames) {
    const fs::path path = fs::path(::testing::TempDir()) / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << Header << Y4mPartTag << k << "/" << n << "\n";
    for (const Frame& frame : frames)
        out << frame.Marker << "\n" << Planes(frame.Top, frame.Bottom);
    return path;
}

std::string Expected(const std::vector<std::pair<char, char>>& frames) {
    std::string text = Header + "\n";
    for (const auto& [top, bottom] : frames)
        text += "FRAME\n" + Planes(top, bottom);
    return text;
}

std::string Join(const std::vector<fs::path>& parts) {
    std::vector<std::string> names;
    for (const fs::path& part : parts)
        names.push_back(part.string());
    testing::MemorySink sink;
    JoinVideoParts(names, sink);
    EXPECT_TRUE(sink.committed);
    return sink.bytes;
}

TEST(PartJoin, WeavesTheFieldsCutApartAndDropsTheMarks) {
    const fs::path a = WritePart("a.y4m", 1, 3, {{"FRAME Xfield=2", 'a', 'a'}, {"FRAME", 'b', 'c'}, {"FRAME Xfield=1", 'd', 'd'}});
    const fs::path b = WritePart("b.y4m", 2, 3, {});
    const fs::path c = WritePart("c.y4m", 3, 3, {{"FRAME Xfield=2", 'e', 'e'}, {"FRAME Xfield=1", 'f', 'f'}});
    // The first lone field 2 has no field 1 before it; d and e meet across the
    // empty part; f ends the capture alone.
    EXPECT_EQ(Join({a, b, c}), Expected({{'a', 'a'}, {'b', 'c'}, {'d', 'e'}, {'f', 'f'}}));

    const fs::path d = WritePart("d.y4m", 2, 2, {{"FRAME", 'g', 'h'}});
    const fs::path e = WritePart("e.y4m", 1, 2, {{"FRAME Xfield=1", 'i', 'i'}});
    // A field 1 followed by a whole frame stays a lone field.
    EXPECT_EQ(Join({e, d}), Expected({{'i', 'i'}, {'g', 'h'}}));
}

TEST(PartJoin, RefusesWrongParts) {
    const fs::path first = WritePart("first.y4m", 1, 2, {{"FRAME", 'a', 'b'}});
    const fs::path second = WritePart("second.y4m", 2, 2, {{"FRAME", 'c', 'd'}});
    const fs::path short2 = fs::path(::testing::TempDir()) / "short.y4m";
    {
        std::ofstream out(short2, std::ios::binary | std::ios::trunc);
        out << Header << Y4mPartTag << "2/2\nFRAME\n" << Planes('x', 'y').substr(0, 10);
    }
    const fs::path huge = fs::path(::testing::TempDir()) / "huge.y4m";
    // A header whose frames would take 12 GB, in a file of a few bytes.
    std::ofstream(huge, std::ios::binary | std::ios::trunc)
        << "YUV4MPEG2 W65536 H65536 F25:1 It A1:1 C444 Xpart=1/1\nFRAME\nabc";
    const std::vector<std::pair<std::vector<fs::path>, std::string>> cases = {
        {{second, first}, "give the parts in order"},
        {{first}, "but 1 parts were given"},
        {{first, short2}, "the part was cut short"},
        {{huge}, "the part was cut short"},
        {{first, fs::path(::testing::TempDir()) / "missing.y4m"}, "Cannot open"},
    };
    for (const auto& [parts, message] : cases) {
        std::vector<std::string> names;
        for (const fs::path& part : parts)
            names.push_back(part.string());
        testing::MemorySink sink;
        try {
            JoinVideoParts(names, sink);
            ADD_FAILURE() << message << ": not refused";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
        EXPECT_FALSE(sink.committed) << message;
    }
}

} // namespace
} // namespace chromaloom
