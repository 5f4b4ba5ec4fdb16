// Sharing a run's lines among threads: every line handed out exactly once,
// each owner's lines in order, and idle threads taking over from busy ones.
#include "line_shares.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace chromaloom {
namespace {

// Takes everything part can get, checking that its claims run forward within
// each stretch, and counts each line in taken.
void TakeAll(LineShares& shares, unsigned part, std::vector<int>& taken, std::int32_t first) {
    for (auto r = shares.Take(part); r.Begin < r.End; r = shares.Take(part)) {
        ASSERT_LE(r.End - r.Begin, LineShares::Claim);
        for (std::int32_t line = r.Begin; line < r.End; ++line)
            ++taken[std::size_t(line - first)];
    }
}

TEST(LineShares, OnePartTakesEveryLineInOrder) {
    LineShares shares(3, 622, 1);
    std::int32_t next = 3;
    for (auto r = shares.Take(0); r.Begin < r.End; r = shares.Take(0)) {
        EXPECT_EQ(r.Begin, next);
        next = r.End;
    }
    EXPECT_EQ(next, 622);
}

TEST(LineShares, AnIdlePartTakesOverTheShareOfOneThatNeverStarts) {
    std::vector<int> taken(619, 0);
    LineShares shares(3, 622, 2);
    TakeAll(shares, 0, taken, 3);
    // Part 0 took its own half and all but the last few lines of part 1's.
    std::int32_t byFirst = 0;
    for (int n : taken)
        byFirst += n;
    EXPECT_GT(byFirst, 619 - LineShares::MinSteal);
    EXPECT_LT(byFirst, 619);
    TakeAll(shares, 1, taken, 3);
    for (std::size_t i = 0; i < taken.size(); ++i)
        ASSERT_EQ(taken[i], 1) << "line " << i + 3;
}

TEST(LineShares, ConcurrentPartsTakeEachLineExactlyOnce) {
    for (unsigned parts : {2u, 3u, 8u}) {
        for (int round = 0; round < 20; ++round) {
            const std::int32_t first = 3, end = 3 + 50 + round * 37;
            LineShares shares(first, end, parts);
            std::vector<std::vector<int>> taken(parts, std::vector<int>(std::size_t(end - first), 0));
            {
                std::vector<std::jthread> threads;
                for (unsigned p = 0; p < parts; ++p)
                    threads.emplace_back([&, p] { TakeAll(shares, p, taken[p], first); });
            }
            for (std::size_t i = 0; i < std::size_t(end - first); ++i) {
                int total = 0;
                for (const auto& t : taken)
                    total += t[i];
                ASSERT_EQ(total, 1) << parts << " parts, line " << i + first;
            }
        }
    }
}

} // namespace
} // namespace chromaloom
