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
    std::int64_t Segment = 0;
    bool Whole = false; // the segment's whole stretch, so its count is the segment's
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
    SegmentCounts* Counts = nullptr;
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<std::jthread> Threads;

    void Work() {
        for (;;) {
            std::size_t u;
            {
                // A unit's images never wait for room (a segment's are fewer
                // than ImagesAhead): a thread takes up a new unit only while
                // at most a unit per thread lies ahead of the one being given.
                std::unique_lock lock(Mutex);
                Changed.wait(lock, [&] { return Stopping || NextUnit <= Giving + ThreadCount; });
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
            // The next units up to ThreadCount of them not yet counted.
            std::vector<std::size_t> batch, uncounted;
            for (std::size_t u = NextUnit; u < Units.size() && uncounted.size() < ThreadCount; ++u) {
                batch.push_back(u);
                if (!Units[u].Whole || !Counts || Counts->Of(Units[u].Segment) < 0)
                    uncounted.push_back(u);
            }
            std::vector<std::int64_t> counts(Units.size(), -1);
            std::vector<ImportTotals> totals(Units.size());
            std::vector<std::exception_ptr> errors(Units.size());
            {
                std::vector<std::jthread> counting;
                for (const std::size_t u : uncounted)
                    counting.emplace_back([&, u] {
                        try {
                            Count(u, counts[u], totals[u]);
                        } catch (...) {
                            errors[u] = std::current_exception();
                        }
                    });
            }
            for (const std::size_t u : batch) {
                if (errors[u])
                    std::rethrow_exception(errors[u]);
                if (counts[u] >= 0 && Units[u].Whole && Counts)
                    Counts->Set(Units[u].Segment, counts[u]);
                const std::int64_t found = counts[u] >= 0 ? counts[u] : Counts->Of(Units[u].Segment);
                if (before + found > Options.Start) {
                    Units[NextUnit].Skip = Options.Start - before;
                    Skipped = Options.Start;
                    Giving = NextUnit;
                    return;
                }
                before += found;
                GivenTotals.Add(totals[u]);
                ++NextUnit;
            }
        }
        Giving = NextUnit;
        Skipped = before;
    }

    // The import of a unit's stretch alone, passing over its first `skip` images.
    ImportOptions UnitOptions(const Unit& unit, std::int64_t skip) const {
        ImportOptions options = Options;
        options.From = unit.From;
        options.To = unit.To;
        options.Start = skip;
        options.Count = -1;
        return options;
    }

    // Times unit `u`'s lines without making images: how many it holds.
    void Count(std::size_t u, std::int64_t& count, ImportTotals& totals) const {
        const std::unique_ptr<SampleSource> source = Open();
        Importer importer(*source, UnitOptions(Units[u], std::numeric_limits<std::int64_t>::max()));
        ImagePlan plan;
        ImageRecord record;
        while (importer.Next(plan, record)) {
        }
        count = importer.ImagesFound();
        totals = importer.Summary().Totals;
    }

    void Import(std::size_t u) {
        Unit& unit = Units[u];
        try {
            const std::unique_ptr<SampleSource> source = Open();
            Importer importer(*source, UnitOptions(unit, unit.Skip));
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
            if (unit.Whole && unit.Skip == 0 && Counts)
                Counts->Set(unit.Segment, importer.ImagesFound());
        } catch (...) {
            const std::lock_guard lock(Mutex);
            unit.Error = std::current_exception();
            unit.Done = true;
        }
        Changed.notify_all();
    }
};

ParallelImportSource::ParallelImportSource(Opener open, const ImportOptions& options, unsigned threads,
                                           SegmentCounts* counts)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.Counts = counts;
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
        unit.Segment = segment;
        unit.From = std::max(options.From, grid.Begin(segment));
        const bool last = grid.Begin(segment + 1) >= end;
        unit.To = last ? options.To : grid.Begin(segment + 1);
        unit.Whole = unit.From == grid.Begin(segment) && (unit.To < 0 || unit.To == grid.Begin(segment + 1));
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
    if (state_->Counts)
        state_->Counts->Save();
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
