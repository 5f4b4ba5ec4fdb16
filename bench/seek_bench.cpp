// How long the window takes to show an image far from the one it shows: a
// capture's first image, then its last, the first, the middle, and so on, as
// the window's browser delivers them (importing from the image's segment).
// The first trip to the end, which finds the images on the way, is timed
// apart.
//   seek_bench CAPTURE INPUT_RATE [pal|ntsc] [ROUNDS]
#include "capture_browser.h"

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

class Waiter {
public:
    explicit Waiter(CaptureBrowser& browser) : browser_(browser) {
        QObject::connect(
            &browser, &CaptureBrowser::ImageReady, &browser,
            [this](qint64 index, std::shared_ptr<const CaptureBrowser::Image>) {
                const std::lock_guard lock(mutex_);
                got_ = index;
                ready_.notify_all();
            },
            Qt::DirectConnection);
        QObject::connect(
            &browser, &CaptureBrowser::Counted, &browser,
            [this](qint64 images, bool complete) {
                const std::lock_guard lock(mutex_);
                counted_ = images;
                complete_ = complete;
                ready_.notify_all();
            },
            Qt::DirectConnection);
    }

    // Seconds from asking for `index` to having it.
    double Fetch(std::int64_t index) {
        const Clock::time_point start = Clock::now();
        {
            const std::lock_guard lock(mutex_);
            got_ = -1;
        }
        browser_.Request(index);
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return got_ == index || (complete_ && index >= counted_); });
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::int64_t Last() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return complete_; });
        return counted_ - 1;
    }

private:
    CaptureBrowser& browser_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::int64_t got_ = -1, counted_ = 0;
    bool complete_ = false;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: seek_bench CAPTURE INPUT_RATE [pal|ntsc] [ROUNDS]\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    chromaloom::CaptureOptions capture;
    capture.InputRate = std::atof(argv[2]);
    chromaloom::ImportOptions import;
    import.System = argc > 3 && std::string(argv[3]) == "ntsc" ? chromaloom::VideoSystem::Ntsc
                                                               : chromaloom::VideoSystem::Pal;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
    CaptureBrowser browser(argv[1], capture, import);
    Waiter waiter(browser);
    waiter.Fetch(0);
    // The first trip finds the images on the way; the estimate from the
    // length may overshoot, so ask past it and learn the true last.
    const double firstTrip = waiter.Fetch(std::int64_t(1) << 40);
    const std::int64_t last = waiter.Last();
    std::printf("first trip to the end (%lld images): %.3f s\n", static_cast<long long>(last + 1), firstTrip);
    for (int round = 0; round < rounds; ++round) {
        const double toFirst = waiter.Fetch(0);
        const double toLast = waiter.Fetch(last);
        const double toFirstAgain = waiter.Fetch(0);
        const double toMiddle = waiter.Fetch(last / 2);
        std::printf("first image %.3f s, last image %.3f s, first %.3f s, middle %.3f s\n", toFirst, toLast,
                    toFirstAgain, toMiddle);
    }
    return 0;
}
