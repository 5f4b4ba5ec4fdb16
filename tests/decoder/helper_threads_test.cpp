// The threads kept for decoding runs: each part of each task run exactly
// once, by the caller for part 0, also when two callers want them at once.
#include "helper_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace chromaloom {
namespace {

// Runs a task of parts parts and checks that each part ran once, part 0 on
// the calling thread and the others elsewhere.
void ExpectEachPartOnce(unsigned parts) {
    std::vector<std::atomic<int>> runs(parts);
    std::vector<std::thread::id> where(parts);
    HelperThreads::RunTogether(parts, [&](unsigned part) {
        ++runs[part];
        where[part] = std::this_thread::get_id();
    });
    for (unsigned part = 0; part < parts; ++part)
        EXPECT_EQ(runs[part], 1) << parts << " parts, part " << part;
    EXPECT_EQ(where[0], std::this_thread::get_id());
    for (unsigned part = 1; part < parts; ++part)
        EXPECT_NE(where[part], std::this_thread::get_id());
}

TEST(HelperThreads, RunEachPartOnceAsTheirNumberChanges) {
    for (unsigned parts : {1u, 3u, 2u, 5u, 1u, 4u})
        ExpectEachPartOnce(parts);
}

TEST(HelperThreads, TheCallersFailureComesBackOnceTheHelpersAreDone) {
    std::atomic<int> finished{0};
    EXPECT_THROW(HelperThreads::RunTogether(3,
                                            [&](unsigned part) {
                                                if (part == 0)
                                                    throw std::runtime_error("caller failed");
                                                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                                ++finished;
                                            }),
                 std::runtime_error);
    EXPECT_EQ(finished, 2);
    ExpectEachPartOnce(3);
}

TEST(HelperThreads, TwoCallersAtOnceBothGetTheirPartsRun) {
    std::vector<std::jthread> callers;
    for (int c = 0; c < 2; ++c)
        callers.emplace_back([] {
            for (int round = 0; round < 50; ++round)
                ExpectEachPartOnce(3);
        });
}

} // namespace
} // namespace chromaloom
