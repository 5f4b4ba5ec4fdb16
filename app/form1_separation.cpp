// Colour > Filter, Line comb, Frame comb, Transform: how a capture's images are split
// into luma and chroma, for the picture and for every export; remembered
// between runs. A BMP is one image and always takes the filter.

#include "form1.h"

#include "user_settings.h"

#include <QActionGroup>

namespace {

const QString SeparationKey = QStringLiteral("view/separation");

} // namespace

void TForm1::SetUpSeparation() {
    auto* group = new QActionGroup(this);
    const std::pair<QAction*, chromaloom::Separation> choices[] = {
        {SeparationFilter1, chromaloom::Separation::Filter},
        {SeparationLineComb1, chromaloom::Separation::LineComb},
        {SeparationFrameComb1, chromaloom::Separation::FrameComb},
        {SeparationTransform1, chromaloom::Separation::Transform},
    };
    const QString remembered = UserSettings()->value(SeparationKey).toString();
    SeparationFilter1->setChecked(true);
    for (const auto& [action, separation] : choices) {
        group->addAction(action);
        if (remembered == action->objectName()) {
            action->setChecked(true);
            separation_ = separation;
        }
    }
    connect(group, &QActionGroup::triggered, this, [this, choices](QAction* chosen) {
        for (const auto& [action, separation] : choices)
            if (action == chosen)
                separation_ = separation;
        UserSettings()->setValue(SeparationKey, chosen->objectName());
        if (liveColour_ && shown_)
            ColouriseAgain();
    });
}

// Only an image of a capture has images before it; those the browser keeps
// are read, the rest taken as missing.
void TForm1::AddSeparation(chromaloom::RunOptions& options) const {
    if (!shown_ || !browser_)
        return;
    options.Separating = separation_;
    combKept_.clear();
    combBefore_.clear();
    const auto system = settings_.ColourSystem;
    for (std::int64_t k = 1; k <= chromaloom::ImagesBefore(separation_, system); ++k) {
        const auto image = browser_->Kept(shown_->Record.Index - k);
        combKept_.push_back(image);
        combBefore_.push_back(image ? &image->Source : nullptr);
    }
    options.Before = combBefore_;
}
