// Lines decoded out of order by several threads, reported in order by one:
// nothing reported before the lines ahead of it, nothing twice, and a failing
// thread never leaves the reporter waiting.
#include "ordered_progress.h"
#include "spin_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace chromaloom {
namespace {

struct Taken {
    std::int32_t begin, end;
    bool operator==(const Taken&) const = default;
};

Taken Take(OrderedProgress& progress) {
    const auto lines = progress.TakeReady();
    return {lines.Begin, lines.End};
}

TEST(OrderedProgress, ReportsOnlyLinesThatFollowOnWithoutAGap) {
    OrderedProgress progress(3, 17);
    EXPECT_EQ(Take(progress), (Taken{3, 3})) << "nothing done yet";
    progress.MarkDone(7, 11);
    EXPECT_EQ(Take(progress), (Taken{3, 3})) << "lines 3 to 6 are still being decoded";
    progress.MarkDone(3, 7);
    EXPECT_EQ(Take(progress), (Taken{3, 11}));
    EXPECT_EQ(Take(progress), (Taken{11, 11})) << "nothing twice";
    progress.MarkDone(13, 17);
    progress.MarkDone(11, 13);
    EXPECT_FALSE(progress.AllReported());
    EXPECT_EQ(Take(progress), (Taken{11, 17}));
    EXPECT_TRUE(progress.AllReported());
    const auto after = progress.WaitReady();
    EXPECT_TRUE(after.Empty()) << "no wait once every line is reported";
}

TEST(OrderedProgress, ARunWithoutLinesIsReportedAtOnce) {
    for (const std::int32_t end : {3, 2}) {
        OrderedProgress progress(3, end);
        EXPECT_TRUE(progress.AllReported());
        EXPECT_TRUE(progress.WaitReady().Empty());
    }
}

// Claims of four lines finished by four threads in a shuffled order; the
// reporter waits for each next line and must see every line once, in order.
TEST(OrderedProgress, TheReporterSeesEveryLineOnceInOrder) {
    constexpr std::int32_t First = 3, End = 3 + 4 * 150;
    for (unsigned seed = 0; seed < 20; ++seed) {
        OrderedProgress progress(First, End);
        std::vector<std::int32_t> claims;
        for (std::int32_t line = First; line < End; line += 4)
            claims.push_back(line);
        std::shuffle(claims.begin(), claims.end(), std::mt19937(seed));

        std::vector<std::int32_t> reported;
        {
            std::vector<std::jthread> threads;
            for (std::size_t t = 0; t < 4; ++t)
                threads.emplace_back([&, t] {
                    for (std::size_t i = t; i < claims.size(); i += 4)
                        progress.MarkDone(claims[i], claims[i] + 4);
                });
            while (!progress.AllReported()) {
                const auto lines = progress.WaitReady();
                for (std::int32_t line = lines.Begin; line < lines.End; ++line)
                    reported.push_back(line);
            }
        }
        ASSERT_EQ(reported.size(), std::size_t(End - First)) << "seed " << seed;
        for (std::size_t i = 0; i < reported.size(); ++i)
            ASSERT_EQ(reported[i], First + std::int32_t(i)) << "seed " << seed;
    }
}

TEST(OrderedProgress, AFailureWakesTheWaitingReporterAndIsKept) {
    OrderedProgress progress(3, 100);
    std::jthread failing([&] {
        // Past the reporter's polling, so that it is blocked by now.
        std::this_thread::sleep_for(DecodeSpin * 10);
        progress.MarkDone(7, 11);
        progress.Abandon(std::make_exception_ptr(std::runtime_error("out of memory")));
    });
    EXPECT_TRUE(progress.WaitReady().Empty());
    failing.join();
    EXPECT_TRUE(progress.Abandoned());
    progress.MarkDone(3, 7);
    EXPECT_TRUE(progress.TakeReady().Empty()) << "nothing is reported after the failure";
    ASSERT_TRUE(progress.Failure());
    EXPECT_THROW(std::rethrow_exception(progress.Failure()), std::runtime_error);
}

TEST(OrderedProgress, TheReportersOwnFailureStopsTheRunWithNothingToRethrow) {
    OrderedProgress progress(3, 100);
    progress.Abandon();
    EXPECT_TRUE(progress.Abandoned());
    EXPECT_TRUE(progress.WaitReady().Empty());
    EXPECT_FALSE(progress.Failure());
}

} // namespace
} // namespace chromaloom
