// The progress bar as a terminal shows it: fitted to the width, never
// moving backwards, through every phase to 100 %.
#include "progress_line.h"
#include "pseudo_terminal.h"
#include "terminal_progress.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace chromaloom {
namespace {

using testing::DrawnLines;
using testing::PercentOf;

TEST(DisplayWidth, CountsColumnsNotBytes) {
    struct Case {
        std::string text;
        int width;
        std::string safe;
    };
    const Case cases[] = {
        {"plain.bmp", 9, "plain.bmp"},
        {"\xE6\x97\xA5\xE6\x9C\xAC.bmp", 8, "\xE6\x97\xA5\xE6\x9C\xAC.bmp"}, // two wide characters
        {"e\xCC\x81.bmp", 5, "e\xCC\x81.bmp"},                               // e and a combining accent
        {"new\nline\t.bmp", 13, "new?line?.bmp"},
        {"\033[2J.bmp", 8, "?[2J.bmp"},
        {"bad\xFF\xC3.bmp", 9, "bad??.bmp"}, // not UTF-8: a stray byte and a cut sequence
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DisplayWidth(c.text), c.width) << c.safe;
        EXPECT_EQ(SafeText(c.text), c.safe);
    }
}

// Every name at every width from nothing to wide: the line never reaches the
// last column, and keeps what matters most as the room shrinks.
TEST(ProgressLine, FitsEveryWidthKeepingThePercentageLongest) {
    const std::string longName = "/captures/" + std::string(300, 'x') + "/evening_news_1987.bmp";
    std::string wideName;
    for (int i = 0; i < 60; ++i)
        wideName += "\xE5\x86\x99"; // a character two columns wide
    wideName += ".bmp";
    for (const std::string& name :
         {std::string("bars.bmp"), longName, wideName, std::string("tab\there.bmp"), std::string()}) {
        for (int columns = 0; columns <= 200; ++columns) {
            SCOPED_TRACE(std::to_string(columns) + " columns, " + name.substr(0, 20));
            const std::string line = ProgressLine(name, "decoding", 42, columns);
            EXPECT_LE(DisplayWidth(line), std::max(columns - 1, 0)) << line;
            EXPECT_EQ(line.find_first_of("\t\n\r\033"), std::string::npos);
            if (columns >= 5) {
                EXPECT_EQ(PercentOf(line), 42) << line;
            }
            if (columns >= 14) {
                EXPECT_NE(line.find("decoding"), std::string::npos) << line;
            }
            if (columns >= 45 && !name.empty()) {
                EXPECT_NE(line.find(name.substr(name.size() - 5)), std::string::npos) << "the name's end: " << line;
            }
        }
    }
    EXPECT_EQ(ProgressLine("bars.bmp", "reading", 0, 80), "bars.bmp reading  [" + std::string(40, ' ') + "]   0%");
    EXPECT_EQ(ProgressLine("bars.bmp", "writing", 100, 80), "bars.bmp writing  [" + std::string(40, '#') + "] 100%");
    EXPECT_EQ(ProgressLine(longName, "decoding", 50, 60),
              "...xxxxxxx/evening_news_1987.bmp decoding [#####     ]  50%");
}

class TerminalProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!terminal_.Open())
            GTEST_SKIP() << "no pseudo-terminal here";
    }
    testing::PseudoTerminal terminal_{60};
};

// A run reports its decoded lines, and a late report of reading comes after
// them; the bar takes reading, decoding and writing in turn, rises only, and
// ends at 100 %.
TEST_F(TerminalProgressTest, RisesThroughThePhasesTo100) {
    std::vector<std::string> lines;
    {
        TerminalProgress progress("bars.bmp", terminal_.Terminal());
        for (double done : {0.0, 0.5, 1.0})
            progress.Show(Phase::Reading, done);
        for (std::int32_t line : {3, 4, 10, 16})
            progress.LinesDone(line, 20);
        progress.Show(Phase::Reading, 1.0);
        for (double done : {0.0, 0.3, 0.2, 1.0})
            progress.Show(Phase::Writing, done);
        progress.Finish();
        lines = DrawnLines(terminal_.Drain());
    }
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> phases;
    int last = -1;
    for (const std::string& line : lines) {
        EXPECT_LE(DisplayWidth(line), 59) << line;
        const int percent = PercentOf(line);
        EXPECT_GE(percent, last) << line;
        last = percent;
        for (const char* phase : {"reading", "decoding", "writing"})
            if (line.find(phase) != std::string::npos && (phases.empty() || phases.back() != phase))
                phases.push_back(phase);
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"reading", "decoding", "writing"}));
    EXPECT_EQ(last, 100);
    EXPECT_EQ(DrawnLines(terminal_.Drain()), std::vector<std::string>{""}) << "erased at the end";
}

// After SIGWINCH the bar asks the terminal's width again and is drawn anew
// at the next report, even one that does not move it.
TEST_F(TerminalProgressTest, FollowsTheTerminalsWidth) {
    const std::string name = std::string(100, 'n') + ".bmp";
    TerminalProgress progress(name, terminal_.Terminal());
    progress.Show(Phase::Reading, 0.5);
    for (const std::string& line : DrawnLines(terminal_.Drain()))
        EXPECT_EQ(DisplayWidth(line), 59) << line;

    for (int columns : {30, 120}) {
        terminal_.Resize(columns);
        std::raise(SIGWINCH);
        progress.LinesDone(3, 20);
        const auto lines = DrawnLines(terminal_.Drain());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(DisplayWidth(lines.back()), columns - 1) << lines.back();
    }
}

} // namespace
} // namespace chromaloom
