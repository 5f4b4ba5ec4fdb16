// View > Frames: a PAL field woven with its partner into the frame both make,
// an NTSC frame as it is, each shown with its samples' aspect so that the
// picture has its own 4:3 shape. View > Fields shows the image as it is, one
// screen pixel per sample at 100 %.

#include "form1.h"

#include "active_picture.h"
#include "woven_frame.h"

#include <QActionGroup>

#include <cmath>

void TForm1::SetUpFrameView() {
    auto* group = new QActionGroup(this);
    group->addAction(FieldView1);
    group->addAction(FrameView1);
    connect(group, &QActionGroup::triggered, this, [this] {
        if (images_.ColourBitmap)
            ShowPicture(false);
    });
}

double TForm1::SampleAspect() const {
    const bool ntsc = settings_.ColourSystem == chromaloom::ColourSystemKind::Ntsc;
    const auto system = ntsc ? chromaloom::VideoSystem::Ntsc : chromaloom::VideoSystem::Pal;
    const std::int32_t width = std::int32_t(std::lround(64e-6 * settings_.SampleRate));
    const chromaloom::Ratio aspect =
        chromaloom::FullPicture(system, settings_.SampleRate, width, ntsc ? 525 : 312).SampleAspect;
    return double(aspect.Num) / double(aspect.Den);
}

const chromaloom::ColourImage* TForm1::ShownImage() {
    const chromaloom::ColourImage* colour = images_.ColourBitmap.get();
    if (!FrameView1->isChecked() || colour == nullptr) {
        Image1->SetAspect(1);
        return colour;
    }
    Image1->SetAspect(SampleAspect());
    // An NTSC image is a whole frame already.
    if (settings_.ColourSystem == chromaloom::ColourSystemKind::Ntsc)
        return colour;
    const chromaloom::ColourImage* partner = PartnerField();
    const bool second = shown_ && shown_->Record.Parity == 2 && partner != nullptr;
    frame_ = second ? WovenFrame(*partner, colour) : WovenFrame(*colour, partner);
    return &frame_;
}

const chromaloom::ColourImage* TForm1::PartnerField() {
    if (!browser_ || !shown_)
        return nullptr;
    const qint64 index = shown_->Record.Index + (shown_->Record.Parity == 1 ? 1 : -1);
    // Made once for a zoom or a scroll; again once the picture is decoded again.
    if (index == partnerMade_)
        return partner_.ColourBitmap.get();
    const auto partner = browser_->Kept(index);
    if (!partner || partner->Record.Parity == shown_->Record.Parity ||
        partner->Source.Width() != images_.ColourBitmap->Width() ||
        partner->Source.Height() != images_.ColourBitmap->Height())
        return nullptr;
    chromaloom::SetImagePair(partner_, partner->Source);
    if (liveColour_) {
        chromaloom::UnwatchedRun quiet;
        chromaloom::Colourise(settings_, partner_, quiet, ColourRun());
    }
    partnerMade_ = index;
    return partner_.ColourBitmap.get();
}
