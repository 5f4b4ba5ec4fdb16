// The Colour menu: the decoder's exact arithmetic or a standard signal's
// true colours, for the picture and for every export; remembered between runs.

#include "form1.h"

#include "user_settings.h"

#include <QActionGroup>

namespace {

const QString ColourKey = QStringLiteral("view/colour");

} // namespace

void TForm1::SetUpColour() {
    auto* group = new QActionGroup(this);
    group->addAction(ColourExact1);
    group->addAction(ColourStandard1);
    const bool remembered = UserSettings()->value(ColourKey).toString() == QLatin1String("standard");
    colour_ = remembered ? chromaloom::ColourStage::Standard : chromaloom::ColourStage::Exact;
    (remembered ? ColourStandard1 : ColourExact1)->setChecked(true);
    connect(group, &QActionGroup::triggered, this, [this](QAction* chosen) {
        const bool standard = chosen == ColourStandard1;
        colour_ = standard ? chromaloom::ColourStage::Standard : chromaloom::ColourStage::Exact;
        UserSettings()->setValue(ColourKey, standard ? QStringLiteral("standard") : QStringLiteral("exact"));
        if (liveColour_)
            ColouriseAgain();
    });
}

chromaloom::RunOptions TForm1::ColourRun() const {
    chromaloom::RunOptions options(chromaloom::DecodePath::Fast, 0, colour_);
    AddSeparation(options);
    return options;
}
