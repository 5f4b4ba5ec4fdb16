// Colourising on the worker: the picture (or the capture image arriving),
// with the partner field the frame view weaves with it; the status and the
// progress bar while the run goes on, and what it made once it is over. The
// window takes input all the while.

#include "form1.h"

#include "window_thread.h"

#include <utility>

void TForm1::SetUpColouriser() {
    connect(&colouriser_, &Colouriser::RunStarted, this,
            [this] { StatusBar1->SetPanelText(0, QStringLiteral("Colourising...")); });
    connect(&colouriser_, &Colouriser::Progress, this, &TForm1::ShowProgress);
    connect(&colouriser_, &Colouriser::Finished, this, &TForm1::ColourArrived);
    connect(&colouriser_, &Colouriser::Failed, this, &TForm1::ColourFailed);
}

void TForm1::Colourise1Click() {
    liveColour_ = true;
    if (arriving_ || (images_.SourceBitmap && !images_.SourceBitmap->Empty())) {
        ColourisePicture();
        return;
    }
    // No samples: nothing to decode, and a colour image already there stays.
    StopColouring();
    RunEnded();
    MenuSaveC->setEnabled(images_.ColourBitmap != nullptr);
}

void TForm1::ColouriseAgain() {
    if (arriving_ || (images_.SourceBitmap && !images_.SourceBitmap->Empty()))
        ColourisePicture();
}

std::shared_ptr<const CaptureBrowser::Image> TForm1::KeptPartner(const CaptureBrowser::Image& image) const {
    if (!browser_)
        return nullptr;
    const qint64 index = image.Record.Index + (image.Record.Parity == 1 ? 1 : -1);
    auto partner = browser_->Kept(index);
    if (!partner || partner->Record.Parity == image.Record.Parity || partner->Source.Width() != image.Source.Width() ||
        partner->Source.Height() != image.Source.Height())
        return nullptr;
    return partner;
}

// From the grey copy each time, so that no mark of an earlier run's burst
// window stays where the settings now put none.
void TForm1::ColourisePicture() {
    if (colourJob_ != ColourJob::Picture)
        saveBeforeRun_ = MenuSaveC->isEnabled();
    Colouriser::Job job{settings_, ColourRun(), {}, true};
    const CaptureBrowser::Image* image = arriving_ ? arriving_.get() : shown_.get();
    job.Sources.push_back(arriving_ ? arriving_->Source : *images_.SourceBitmap);
    // The field woven with this one is coloured with it, where the frame
    // view shows both and the browser has it at hand.
    partnerWanted_ = -1;
    if (image != nullptr && FrameView1->isChecked() && settings_.ColourSystem == chromaloom::ColourSystemKind::Pal)
        if (const auto partner = KeptPartner(*image)) {
            job.Sources.push_back(partner->Source);
            partnerWanted_ = partner->Record.Index;
        }
    colourJob_ = ColourJob::Picture;
    // The save waits for the colours (WhenColoured).
    MenuSaveC->setEnabled(true);
    colouriser_.Start(std::move(job));
}

void TForm1::ColourisePartner(qint64 index, const chromaloom::SourceImage& source) {
    if (colourJob_ == ColourJob::Picture || (colourJob_ == ColourJob::Partner && partnerWanted_ == index))
        return;
    partnerWanted_ = index;
    colourJob_ = ColourJob::Partner;
    // Quietly: the status and the bar belong to the picture's runs.
    colouriser_.Start({settings_, ColourRun(), {source}, false});
}

void TForm1::ColourArrived(const std::shared_ptr<Colouriser::Pairs>& pairs) {
    const ColourJob job = std::exchange(colourJob_, ColourJob::None);
    if (job == ColourJob::Partner) {
        partner_ = std::move(pairs->front());
        partnerMade_ = partnerWanted_;
        if (FrameView1->isChecked() && images_.ColourBitmap)
            ShowPicture(false);
        return;
    }
    const bool first = !images_.SourceBitmap || images_.SourceBitmap->Empty() || Image1->Picture() == nullptr;
    // Into the pair's own images, where they are there: the view shows them.
    chromaloom::ImagePair& made = pairs->front();
    if (images_.SourceBitmap)
        *images_.SourceBitmap = std::move(*made.SourceBitmap);
    else
        images_.SourceBitmap = std::move(made.SourceBitmap);
    if (images_.ColourBitmap)
        *images_.ColourBitmap = std::move(*made.ColourBitmap);
    else
        images_.ColourBitmap = std::move(made.ColourBitmap);
    // A woven frame is made again from the colours just decoded, its
    // partner's with the same settings.
    partnerMade_ = -1;
    if (pairs->size() > 1) {
        partner_ = std::move(pairs->back());
        partnerMade_ = partnerWanted_;
    }
    const bool arrived = arriving_ != nullptr;
    if (arrived)
        shown_ = std::move(arriving_);
    RunEnded();
    MenuSaveC->setEnabled(true);
    ShowPicture(first && arrived);
    if (arrived)
        DescribeShownImage();
    ScrollBox1->repaint();
    if (whenColoured_)
        PostToWindow(this, [command = std::exchange(whenColoured_, nullptr)] { ShowingFailures(command); });
}

void TForm1::ColourFailed(const QString& message) {
    const ColourJob job = std::exchange(colourJob_, ColourJob::None);
    if (job == ColourJob::Partner) {
        // The frame shows this field's lines twice until the picture is
        // colourised again.
        partner_.ColourBitmap.reset();
        partnerMade_ = partnerWanted_;
    } else {
        RunEnded();
        MenuSaveC->setEnabled(saveBeforeRun_);
        whenColoured_ = nullptr;
        // The image that arrived is shown all the same, as it is.
        if (arriving_) {
            const bool first = !images_.SourceBitmap || images_.SourceBitmap->Empty() || Image1->Picture() == nullptr;
            shown_ = std::move(arriving_);
            chromaloom::SetImagePair(images_, shown_->Source);
            MenuSaveC->setEnabled(false);
            ShowPicture(first);
            DescribeShownImage();
        }
    }
    chromaloom::ShowFailure(message);
}

void TForm1::StopColouring() {
    const ColourJob job = std::exchange(colourJob_, ColourJob::None);
    if (job == ColourJob::None)
        return;
    colouriser_.Stop();
    arriving_.reset();
    whenColoured_ = nullptr;
    if (job == ColourJob::Picture) {
        RunEnded();
        MenuSaveC->setEnabled(saveBeforeRun_);
    }
}

void TForm1::RunEnded() {
    StatusBar1->SetPanelText(0, QString());
    ShowProgress(0);
}

void TForm1::ShowProgress(int position) {
    // Drawn at once, so that every step of the bar shows.
    if (ProgressBar1->value() == position)
        return;
    ProgressBar1->setValue(position);
    ProgressBar1->repaint();
}

void TForm1::WhenColoured(std::function<void()> command) {
    if (colourJob_ == ColourJob::Picture)
        whenColoured_ = std::move(command);
    else
        command();
}
