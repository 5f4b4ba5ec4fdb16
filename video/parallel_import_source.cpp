#include "parallel_import_source.h"

#include "segments.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace chromaloom {

namespace {

// The images a thread keeps ready beyond the one being given out: about a
// segment's, so that a thread whose segment comes later has room to work.
constexpr std::size_t ImagesAhead = 64;

struct Made {
    SourceImage Image;
    ImageRecord Record;
    ImportTotals Totals; // of the segment's images up to this one
};

// One segment's share of the range, imported by one thread.
struct Unit {
    std::int64_t From = 0, To = -1;
    std::int64_t Skip = 0; // images of its own to pass over
    std::deque<Made> Ready;
    bool Done = false;
    std::exception_ptr Error;
    ImportTotals Totals;
    std::int64_t SamplesRead = 0;
};

} // namespace

struct ParallelImportSource::State {
    Opener Open;
    ImportOptions Options;
    std::int64_t Length;
    std::unique_ptr<SampleSource> First; // the reader the shape and the errors of the first segment come from
    std::unique_ptr<Importer> Shape;     // for the images' size and the system
    std::vector<Unit> Units;
    std::vector<SourceImage> Spare; // images given back, for the threads to make the next ones in
    std::size_t NextUnit = 0;   // the next unit a thread takes up
    std::size_t Giving = 0;     // the unit whose images are being given out
    std::int64_t Given = 0, Skipped = 0;
    ImportTotals GivenTotals;   // of the units given out whole
    ImportTotals GivingTotals;  // of the images given out so far of the unit being given
    double Position = 0;
    bool Stopping = false;
    unsigned ThreadCount = 1;
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<std::jthread> Threads;

    void Work() {
        for (;;) {
            std::size_t u;
            {
                const std::lock_guard lock(Mutex);
                if (Stopping || NextUnit >= Units.size())
                    return;
                u = NextUnit++;
            }
            Import(u);
        }
    }

    // Where the images to skip end: the units before are counted, several at
    // once, timing their lines without making images, until they hold
    // Options.Start images; the unit that holds the first image to give
    // then skips the rest.
    void SkipImages() {
        std::int64_t before = 0;
        while (NextUnit < Units.size()) {
            const std::size_t batch = std::min(Units.size() - NextUnit, std::size_t(ThreadCount));
            std::vector<std::int64_t> counts(batch);
            std::vector<ImportTotals> totals(batch);
            std::vector<std::exception_ptr> errors(batch);
            {
                std::vector<std::jthread> counting;
                for (std::size_t i = 0; i < batch; ++i)
                    counting.emplace_back([&, i] {
                        try {
                            const Unit& unit = Units[NextUnit + i];
                            const std::unique_ptr<SampleSource> source = Open();
                            ImportOptions options = Options;
                            options.From = unit.From;
                            options.To = unit.To;
                            options.Start = std::numeric_limits<std::int64_t>::max();
                            options.Count = -1;
                            Importer importer(*source, options);
                            ImagePlan plan;
                            ImageRecord record;
                            while (importer.Next(plan, record)) {
                            }
                            counts[i] = importer.ImagesFound();
                            totals[i] = importer.Summary().Totals;
                        } catch (...) {
                            errors[i] = std::current_exception();
                        }
                    });
            }
            for (std::size_t i = 0; i < batch; ++i) {
                if (errors[i])
                    std::rethrow_exception(errors[i]);
                if (before + counts[i] > Options.Start) {
                    Units[NextUnit].Skip = Options.Start - before;
                    Skipped = Options.Start;
                    Giving = NextUnit;
                    return;
                }
                before += counts[i];
                GivenTotals.Add(totals[i]);
                ++NextUnit;
            }
        }
        Giving = NextUnit;
        Skipped = before;
    }

    void Import(std::size_t u) {
        Unit& unit = Units[u];
        try {
            const std::unique_ptr<SampleSource> source = Open();
            ImportOptions options = Options;
            options.From = unit.From;
            options.To = unit.To;
            options.Start = unit.Skip;
            options.Count = -1;
            Importer importer(*source, options);
            ImagePlan plan;
            for (;;) {
                Made made;
                if (!importer.Next(plan, made.Record))
                    break;
                {
                    const std::lock_guard lock(Mutex);
                    if (!Spare.empty()) {
                        made.Image = std::move(Spare.back());
                        Spare.pop_back();
                    }
                }
                importer.Render(plan, made.Image, made.Record);
                made.Totals = importer.Summary().Totals;
                std::unique_lock lock(Mutex);
                Changed.wait(lock, [&] { return Stopping || u == Giving || unit.Ready.size() < ImagesAhead; });
                if (Stopping)
                    return;
                unit.Ready.push_back(std::move(made));
                unit.SamplesRead = importer.SamplesRead();
                Changed.notify_all();
            }
            const std::lock_guard lock(Mutex);
            unit.Totals = importer.Summary().Totals;
            unit.Done = true;
        } catch (...) {
            const std::lock_guard lock(Mutex);
            unit.Error = std::current_exception();
            unit.Done = true;
        }
        Changed.notify_all();
    }
};

ParallelImportSource::ParallelImportSource(Opener open, const ImportOptions& options, unsigned threads)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.Open = std::move(open);
    s.Options = options;
    s.First = s.Open();
    const auto length = s.First->Length();
    if (!length)
        throw CaptureError("the capture's length is not known: it cannot be imported in segments");
    s.Length = *length;
    s.Shape = std::make_unique<Importer>(*s.First, options); // checks the options as one import would
    const SegmentGrid grid(s.First->Rate());
    const std::int64_t end = options.To >= 0 ? options.To : s.Length;
    for (std::int64_t segment = grid.Of(options.From); segment == grid.Of(options.From) || grid.Begin(segment) < end;
         ++segment) {
        Unit unit;
        unit.From = std::max(options.From, grid.Begin(segment));
        const bool last = grid.Begin(segment + 1) >= end;
        unit.To = last ? options.To : grid.Begin(segment + 1);
        s.Units.push_back(std::move(unit));
        if (last)
            break;
    }
    s.ThreadCount = std::max(1u, threads);
    if (options.Start > 0)
        s.SkipImages();
    for (unsigned i = 0; i < s.ThreadCount; ++i)
        s.Threads.emplace_back([&s] { s.Work(); });
}

ParallelImportSource::~ParallelImportSource() {
    {
        const std::lock_guard lock(state_->Mutex);
        state_->Stopping = true;
    }
    state_->Changed.notify_all();
    state_->Threads.clear();
}

std::int32_t ParallelImportSource::Width() const { return state_->Shape->Width(); }
std::int32_t ParallelImportSource::Height() const { return state_->Shape->Height(); }
VideoSystem ParallelImportSource::System() const { return state_->Shape->System(); }

bool ParallelImportSource::Next(ImagePlan& plan, ImageRecord& record) {
    State& s = *state_;
    std::unique_lock lock(s.Mutex);
    for (;;) {
        if (s.Options.Count >= 0 && s.Given >= s.Options.Count)
            return false;
        if (s.Giving >= s.Units.size())
            return false;
        Unit& unit = s.Units[s.Giving];
        s.Changed.wait(lock, [&] { return !unit.Ready.empty() || unit.Done; });
        if (unit.Ready.empty()) {
            if (unit.Error)
                std::rethrow_exception(unit.Error);
            s.GivenTotals.Add(unit.Totals);
            s.GivingTotals = {};
            ++s.Giving;
            s.Changed.notify_all();
            continue;
        }
        Made made = std::move(unit.Ready.front());
        unit.Ready.pop_front();
        s.Changed.notify_all();
        s.Position = made.Record.FirstSample;
        s.GivingTotals = made.Totals;
        record = made.Record;
        record.Index = s.Skipped + s.Given++;
        plan.Rows.clear();
        plan.Samples.clear();
        std::swap(plan.Made, made.Image);
        if (!made.Image.Empty())
            s.Spare.push_back(std::move(made.Image));
        return true;
    }
}

void ParallelImportSource::Render(const ImagePlan& plan, SourceImage& image, ImageRecord&) const {
    image = plan.Made;
}

double ParallelImportSource::FractionRead() const {
    const std::lock_guard lock(state_->Mutex);
    return state_->Length > 0 ? std::clamp(state_->Position / double(state_->Length), 0.0, 1.0) : -1;
}

ImportSummary ParallelImportSource::Summary() const {
    const State& s = *state_;
    ImportTotals totals;
    {
        const std::lock_guard lock(state_->Mutex);
        totals = s.GivenTotals;
        totals.Add(s.GivingTotals);
    }
    return SummaryOf(totals, s.Shape->System(), s.First->Rate(), s.First->StatedLevels());
}

} // namespace chromaloom
