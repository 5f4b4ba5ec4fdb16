#include "colctrls.h"

#include <algorithm>

namespace {

// Space kept between a caption and its control, and inside a group box's edge.
constexpr int Gap = 8;

// Grows a control to what its font needs, never below its stored size.
void FitToFont(QWidget* control) {
    const QSize wanted = control->sizeHint();
    control->resize(std::max(control->width(), wanted.width()), std::max(control->height(), wanted.height()));
}

// Right edge of a widget in the coordinates of `frame`, one of its ancestors.
int RightIn(const QWidget* widget, const QWidget* frame) {
    return widget->mapTo(frame, QPoint(widget->width(), 0)).x();
}

// Moves `control` right until it starts at least Gap after its caption ends.
void KeepClearOf(QWidget* control, const QWidget* caption) {
    const QWidget* frame = control->parentWidget();
    control->move(std::max(control->x(), RightIn(caption, frame) + Gap), control->y());
}

} // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    // A title but no caption buttons; Escape or the window manager's close
    // command closes the dialog without OK.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    move(219, 219);
    FitCaptions();
}

// The stored layout is sized for a narrow 8-point font. Where the font in use
// needs more room, captions and controls grow and move right, keeping their
// order, and the group boxes and the dialog widen to hold them.
void TForm2::FitCaptions() {
    const std::pair<QWidget*, QWidget*> rows[] = {
        {ComboBox1, Label1}, {ComboBox2, Label2}, {ComboBox3, Label3}, {BrightScroll, Label4}, {SatScroll, Label6}};
    for (const auto& [control, caption] : rows) {
        FitToFont(caption);
        if (control->inherits("QComboBox"))
            FitToFont(control);
        KeepClearOf(control, caption);
    }
    // The two scroll bars stay one above the other.
    const int barsLeft = std::max(BrightScroll->x(), SatScroll->x());
    BrightScroll->move(barsLeft, BrightScroll->y());
    SatScroll->move(barsLeft, SatScroll->y());

    int groupWidth = std::max(GroupBox1->width(), GroupBox2->width());
    for (const auto& row : rows)
        groupWidth = std::max(groupWidth, RightIn(row.first, this) + 2 * Gap - GroupBox1->x());
    GroupBox1->resize(groupWidth, GroupBox1->height());
    GroupBox2->resize(groupWidth, GroupBox2->height());

    const int dialogWidth = std::max(width(), GroupBox1->x() + groupWidth + Gap);
    OK->move(OK->x() + (dialogWidth - width()) / 2, OK->y()); // stays centred
    setFixedSize(dialogWidth, height());
}
