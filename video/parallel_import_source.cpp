#include "parallel_import_source.h"

#include "blank_image.h"
#include "import_report.h"
#include "segments.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace chromaloom {

namespace {

// The images the threads keep ready, all units together, for each thread:
// with two threads about a segment's, so that a thread whose segment comes
// later has room to work; each further thread works on a segment further on
// and needs as much room again, or it would wait on the others and leave its
// core idle. Memory stays the same however long the capture, and when the
// output falls behind (a long run of filled images to give before the next
// picture).
constexpr std::size_t ImagesAheadPerThread = 32;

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
    bool FillsBeforeSkipped = false; // the images filled before its first picture are all passed over
    StretchImages Own;               // its pictures and the images filled between them
    std::vector<ReadWarning> Warnings; // what its reader read past inside its stretch
    std::optional<CaptureError> Failure;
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
    std::size_t ReadyImages = 0; // made and not yet given, over every unit
    std::size_t Giving = 0;     // the unit whose images are being given out
    std::int64_t Given = 0, Skipped = 0;
    ImportTotals GivenTotals;   // of the units given out whole
    ImportTotals GivingTotals;  // of the images given out so far of the unit being given
    // The capture's time across units: each unit fills between its own
    // pictures, the images filled between units and after the last picture
    // are made here.
    std::optional<TimeKeeper> Keeper;
    std::optional<PendingFills> Fills;
    std::int64_t FillsToSkip = 0; // of those made here, passed over to reach Options.Start
    bool UnitPictured = false;    // a picture of the unit being given was given
    bool Pictured = false;        // any picture was given
    bool TrailingCounted = false;
    std::optional<Made> Held;     // the picture the images being filled come before
    std::vector<ReadWarning> Warnings; // of the units given out whole
    SourceImage Blank;
    double Position = 0;
    bool Stopping = false;
    unsigned ThreadCount = 1;
    SegmentCounts* Counts = nullptr;
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<std::jthread> Threads;

    // Keeps what a unit's reader read past inside the unit's own stretch.
    static void Keep(Unit& unit, std::vector<ReadWarning> warnings) {
        for (ReadWarning& warning : warnings)
            if (InRange(warning.Position, unit.From, unit.To))
                unit.Warnings.push_back(std::move(warning));
    }

    // Hands out an image a unit made.
    void Give(Made made, ImagePlan& plan, ImageRecord& record) {
        Position = made.Record.FirstSample;
        GivingTotals = made.Totals;
        record = made.Record;
        record.Index = Skipped + Given++;
        plan.Rows.clear();
        plan.Samples.clear();
        plan.Filled = false;
        std::swap(plan.Made, made.Image);
        if (!made.Image.Empty())
            Spare.push_back(std::move(made.Image));
    }

    // No picture at the capture's start is an error once no picture came
    // after it either, in the first minute or the whole capture.
    void CheckFailure() const {
        const Unit& first = Units.front();
        if (Pictured || !first.Failure || Options.From != 0)
            return;
        const SegmentGrid grid(First->Rate());
        const bool last = Giving + 1 >= Units.size();
        if (last || static_cast<double>(grid.Begin(Units[Giving].Segment + 1)) >= FirstPictureSeconds * First->Rate())
            throw *first.Failure;
    }

    void Work() {
        for (;;) {
            std::size_t u;
            {
                // A thread takes up a new unit only while at most a unit per
                // thread lies ahead of the one being given.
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
    // once, timing their lines without making images, until they and the
    // images filled between them hold Options.Start images; the unit that
    // holds the first image to give (or the images filled after the last
    // picture) then skips the rest.
    void SkipImages() {
        std::int64_t before = 0;
        Skipped = Options.Start;
        while (NextUnit < Units.size()) {
            // The next units up to ThreadCount of them not yet counted.
            std::vector<std::size_t> batch, uncounted;
            for (std::size_t u = NextUnit; u < Units.size() && uncounted.size() < ThreadCount; ++u) {
                batch.push_back(u);
                if (!Units[u].Whole || !Counts || !Counts->Of(Units[u].Segment))
                    uncounted.push_back(u);
            }
            std::vector<std::optional<StretchImages>> found(Units.size());
            std::vector<ImportTotals> totals(Units.size());
            std::vector<std::exception_ptr> errors(Units.size());
            {
                std::vector<std::jthread> counting;
                for (const std::size_t u : uncounted)
                    counting.emplace_back([&, u] {
                        try {
                            Count(u, found[u], totals[u]);
                        } catch (...) {
                            errors[u] = std::current_exception();
                        }
                    });
            }
            for (const std::size_t u : batch) {
                if (errors[u])
                    std::rethrow_exception(errors[u]);
                if (found[u] && Units[u].Whole && Counts)
                    Counts->Set(Units[u].Segment, *found[u]);
                const StretchImages own = found[u] ? *found[u] : *Counts->Of(Units[u].Segment);
                const std::int64_t fills = own.First ? Keeper->FillsBefore(*own.First) : 0;
                if (before + fills + own.Images > Options.Start) {
                    const std::int64_t rest = Options.Start - before;
                    if (rest < fills) {
                        FillsToSkip = rest;
                    } else {
                        Units[u].Skip = rest - fills;
                        Units[u].FillsBeforeSkipped = true;
                        Keeper->Found(*own.First);
                    }
                    Giving = NextUnit;
                    return;
                }
                before += fills + own.Images;
                if (own.Last)
                    Keeper->Found(*own.Last);
                GivenTotals.Add(totals[u]);
                ++NextUnit;
            }
        }
        Giving = NextUnit;
        FillsToSkip = Options.Start - before;
    }

    // The import of a unit's stretch alone, passing over its first `skip` images.
    ImportOptions UnitOptions(const Unit& unit, std::int64_t skip) const {
        ImportOptions options = Options;
        options.From = unit.From;
        options.To = unit.To;
        options.Start = skip;
        options.Count = -1;
        options.Kept = ImportOptions::Time::Inside;
        return options;
    }

    // Times unit `u`'s lines without making images: what it holds.
    void Count(std::size_t u, std::optional<StretchImages>& found, ImportTotals& totals) const {
        const std::unique_ptr<SampleSource> source = Open();
        Importer importer(*source, UnitOptions(Units[u], std::numeric_limits<std::int64_t>::max()));
        ImagePlan plan;
        ImageRecord record;
        while (importer.Next(plan, record)) {
        }
        found = importer.Found();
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
                std::vector<ReadWarning> warnings = source->TakeWarnings();
                std::unique_lock lock(Mutex);
                Keep(unit, std::move(warnings));
                // The unit being given always gets room for an image while
                // it has none ready, so the output never waits on a full
                // store of later units' images.
                Changed.wait(lock, [&] {
                    return Stopping || ReadyImages < ImagesAheadPerThread * ThreadCount ||
                           (u == Giving && unit.Ready.empty());
                });
                if (Stopping)
                    return;
                unit.Ready.push_back(std::move(made));
                ++ReadyImages;
                unit.SamplesRead = importer.SamplesRead();
                Changed.notify_all();
            }
            std::vector<ReadWarning> warnings = source->TakeWarnings();
            const std::lock_guard lock(Mutex);
            Keep(unit, std::move(warnings));
            unit.Totals = importer.Summary().Totals;
            unit.Own = importer.Found();
            unit.Failure = importer.Failure();
            unit.Done = true;
            if (unit.Whole && unit.Skip == 0 && Counts)
                Counts->Set(unit.Segment, unit.Own);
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
    ImportOptions shape = options;
    shape.Kept = ImportOptions::Time::Inside;
    s.Shape = std::make_unique<Importer>(*s.First, shape); // checks the options as one import would
    s.Blank = BlankImage(s.Shape->System(), options.Rate, s.Shape->Width(), s.Shape->Height());
    s.Keeper.emplace(s.Shape->System(), s.First->Rate());
    if (options.From == 0) {
        s.Keeper->StartAtCapture();
    } else {
        const std::unique_ptr<SampleSource> back = s.Open();
        if (const auto before = LastPictureBefore(*back, options, options.From))
            s.Keeper->StartAfter(*before);
        else
            s.Keeper->StartAtCapture();
    }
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
        if (s.Fills && !s.Fills->Empty()) {
            const std::int64_t i = s.Fills->From++;
            record = FilledRecord(s.Fills->Slot(i), s.Skipped + s.Given++);
            s.Position = record.FirstSample;
            FillPlan(plan);
            plan.Made = s.Blank;
            return true;
        }
        if (s.Held) {
            Made made = std::move(*s.Held);
            s.Held.reset();
            s.Give(std::move(made), plan, record);
            return true;
        }
        if (s.Giving >= s.Units.size()) {
            // After the last picture: the images the capture's time still holds.
            if (s.TrailingCounted || s.Options.To >= 0)
                return false;
            s.TrailingCounted = true;
            const std::int64_t fills = s.Keeper->FillsAfter(s.Length);
            s.Fills.emplace(*s.Keeper, ImageSlot{}, true, std::min(s.FillsToSkip, fills), fills, 0);
            continue;
        }
        Unit& unit = s.Units[s.Giving];
        s.Changed.wait(lock, [&] { return !unit.Ready.empty() || unit.Done; });
        if (unit.Ready.empty()) {
            if (unit.Error)
                std::rethrow_exception(unit.Error);
            s.CheckFailure();
            s.GivenTotals.Add(unit.Totals);
            s.Warnings.insert(s.Warnings.end(), unit.Warnings.begin(), unit.Warnings.end());
            s.GivingTotals = {};
            s.UnitPictured = false;
            ++s.Giving;
            s.Changed.notify_all();
            continue;
        }
        Made made = std::move(unit.Ready.front());
        unit.Ready.pop_front();
        --s.ReadyImages;
        s.Changed.notify_all();
        if (!made.Record.Filled) {
            const ImageSlot slot{made.Record.FirstSample, made.Record.Parity};
            if (!s.UnitPictured && !unit.FillsBeforeSkipped) {
                // The images filled between the last unit's picture and this one.
                const std::int64_t fills = s.Keeper->FillsBefore(slot);
                const std::int64_t skipped = std::min(s.FillsToSkip, fills);
                s.FillsToSkip -= skipped;
                s.Fills.emplace(*s.Keeper, slot, false, skipped, fills, 0);
            }
            s.UnitPictured = s.Pictured = true;
            s.Keeper->Found(slot);
            if (s.Fills && !s.Fills->Empty()) {
                s.Held = std::move(made);
                continue;
            }
        }
        s.Give(std::move(made), plan, record);
        return true;
    }
}

// The image made on an import thread changes places with the one it
// replaces, whose storage goes back to the import threads with the plan.
void ParallelImportSource::Render(ImagePlan& plan, SourceImage& image, ImageRecord&) const {
    std::swap(image, plan.Made);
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

std::int64_t ParallelImportSource::RangeSamplesRead() const {
    const State& s = *state_;
    const std::lock_guard lock(state_->Mutex);
    const std::int64_t end = s.Options.To >= 0 ? s.Options.To : s.Length;
    const bool exhausted = s.Giving >= s.Units.size() && (s.Options.To >= 0 || (s.TrailingCounted && (!s.Fills || s.Fills->Empty())));
    const std::int64_t read = exhausted ? end : std::min(end, static_cast<std::int64_t>(std::floor(s.Position)));
    return std::max<std::int64_t>(0, read - s.Options.From);
}

std::vector<std::string> ParallelImportSource::Warnings() {
    const std::lock_guard lock(state_->Mutex);
    return WarningTexts(state_->Warnings);
}

} // namespace chromaloom
