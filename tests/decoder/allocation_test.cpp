// A decoding run allocates its working storage once: the number of
// allocations does not grow with the number of lines decoded.
#include "composite_signal.h"
#include "observers.h"
#include "run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace chromaloom {
namespace {

long AllocationsForRun(std::int32_t height, RunOptions options) {
    testing::SignalOptions signal;
    signal.Height = height;
    ImagePair pair;
    pair.SourceBitmap = std::make_unique<SourceImage>(testing::MakeColourBars(signal));
    pair.ColourBitmap = std::make_unique<ColourImage>(signal.Width, height);
    UnwatchedRun observer;
    const long before = allocations;
    Colourise(DecoderSettings{}, pair, observer, options);
    return allocations - before;
}

TEST(Allocation, DoesNotGrowWithTheNumberOfLines) {
    for (const RunOptions options : {RunOptions{DecodePath::Reference}, RunOptions{DecodePath::Fast, 1}}) {
        EXPECT_GT(AllocationsForRun(20, options), 0); // the working storage, allocated once
        EXPECT_EQ(AllocationsForRun(20, options), AllocationsForRun(300, options));
    }
    // With two threads: both images have lines enough for both. The first run
    // starts the helper thread, which stays for later runs.
    AllocationsForRun(80, {DecodePath::Fast, 2});
    const long shortRun = AllocationsForRun(80, {DecodePath::Fast, 2});
    EXPECT_EQ(shortRun, AllocationsForRun(300, {DecodePath::Fast, 2}));
}

} // namespace
} // namespace chromaloom
