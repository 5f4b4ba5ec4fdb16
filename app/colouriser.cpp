#include "colouriser.h"

#include "window_thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <exception>
#include <utility>

namespace {

// Thrown from the observer to end a run that is no longer wanted.
struct RunStopped {};

constexpr int WorkerNice = 10;

} // namespace

// Hears a run on the worker: stops it once another job is wanted, and posts
// the progress of the job's first image.
class Colouriser::Reporter : public chromaloom::RunObserver {
public:
    Reporter(Colouriser& owner, std::uint64_t number, bool reports)
        : owner_(owner), number_(number), reports_(reports) {}

    void RunStarted() override {
        StopIfUnwanted();
        if (reports_)
            owner_.Post(number_, [](Colouriser& owner) { emit owner.RunStarted(); });
    }
    void LinesDone(std::int32_t line, std::int32_t height) override {
        StopIfUnwanted();
        // The bar runs from 0 at line 3 and stands still on every eighth line.
        if (!reports_ || line % 8 == 0)
            return;
        const int position = static_cast<int>((100 * std::int64_t{line} - 300) / (height - 6));
        if (position == last_)
            return;
        last_ = position;
        owner_.Post(number_, [position](Colouriser& owner) { emit owner.Progress(position); });
    }
    void RunFinished() override {}

private:
    void StopIfUnwanted() const {
        if (owner_.wanted_ != number_)
            throw RunStopped();
    }

    Colouriser& owner_;
    const std::uint64_t number_;
    const bool reports_;
    int last_ = -1;
};

Colouriser::Colouriser() {
    worker_ = std::thread([this] { Work(); });
}

Colouriser::~Colouriser() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
        ++wanted_;
    }
    wake_.notify_all();
    worker_.join();
}

void Colouriser::Start(Job job) {
    {
        const std::lock_guard lock(mutex_);
        pending_ = std::move(job);
        pendingNumber_ = ++wanted_;
    }
    wake_.notify_all();
}

void Colouriser::Stop() {
    const std::lock_guard lock(mutex_);
    pending_.reset();
    ++wanted_;
}

template <typename Emit>
void Colouriser::Post(std::uint64_t number, Emit emitSignal) {
    PostToWindow(this, [this, number, emitSignal = std::move(emitSignal)] {
        if (wanted_ == number)
            emitSignal(*this);
    });
}

void Colouriser::Work() {
    // Below the window's thread, so that the window gets a core as soon as it
    // has input or a timer, however busy the run keeps the others; threads
    // started from this one inherit the lower priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), WorkerNice);
    for (;;) {
        Job job;
        std::uint64_t number = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return quit_ || pending_; });
            if (quit_)
                return;
            job = std::move(*pending_);
            number = pendingNumber_;
            pending_.reset();
        }
        try {
            auto pairs = std::make_shared<Pairs>();
            for (chromaloom::SourceImage& source : job.Sources) {
                chromaloom::ImagePair& pair = pairs->emplace_back();
                pair.SourceBitmap = std::make_unique<chromaloom::SourceImage>(std::move(source));
                chromaloom::SetImagePair(pair, *pair.SourceBitmap);
                Reporter reporter(*this, number, job.Reports && pairs->size() == 1);
                chromaloom::Colourise(job.Settings, pair, reporter, job.Options);
            }
            Post(number, [pairs](Colouriser& owner) { emit owner.Finished(pairs); });
        } catch (const RunStopped&) {
        } catch (const std::exception& error) {
            Post(number,
                 [message = QString::fromUtf8(error.what())](Colouriser& owner) { emit owner.Failed(message); });
        }
    }
}
