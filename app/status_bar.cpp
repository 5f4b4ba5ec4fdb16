/*
 * Lays out a row of panels from a comma-separated list of widths and paints them in order.
 * Painting asks PanelRect for each place, so no geometry is cached and a resize needs no
 * bookkeeping. Widths have to be set before texts and styles, since setting them rebuilds the
 * panel list and clears both.
 */
#include "status_bar.h"

#include <QEvent>
#include <QPainter>
#include <QStringList>
#include <qdrawutil.h>

#include <algorithm>

namespace chromaloom {

namespace {
// Height of the bar at 96 dpi with an 8-point font; a larger font makes it taller.
constexpr int DesignHeight = 19;
} // namespace

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    FitHeight();
}

QString StatusBar::PanelWidths() const {
    QStringList widths;
    for (const Panel& panel : panels_)
        widths << QString::number(panel.width);
    return widths.join(QLatin1Char(','));
}

void StatusBar::SetPanelWidths(const QString& widths) {
    panels_.clear();
    // Empty parts are dropped and a part that is not a number becomes width 0: "120,,x" gives two
    // panels, 120 and 0 wide.
    for (const QString& width : widths.split(QLatin1Char(','), Qt::SkipEmptyParts))
        panels_.append(Panel{width.trimmed().toInt(), QString(), PanelStyle::Text});
    update();
}

QRect StatusBar::PanelRect(int panel) const {
    int left = 0;
    for (int i = 0; i < panel; ++i)
        left += panels_.at(i).width;
    // With widths 120,50 in a bar 300 wide, panel 1 runs from 120 to 300; its own 50 is ignored.
    const int right = panel == PanelCount() - 1 ? width() : left + panels_.at(panel).width;
    // When the fixed panels already overrun the bar, the last one gets width 0 instead of a
    // negative one.
    return QRect(left, 0, std::max(right - left, 0), height());
}

void StatusBar::SetPanelText(int panel, const QString& text) {
    panels_[panel].text = text;
    repaint();
}

void StatusBar::SetPanelStyle(int panel, PanelStyle style) {
    panels_[panel].style = style;
    update();
}

void StatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    for (int i = 0; i < PanelCount(); ++i) {
        const QRect area = PanelRect(i);
        if (panels_.at(i).style == PanelStyle::OwnerDraw) {
            emit DrawPanel(this, i, area);
            continue;
        }
        // A text panel sits in a sunken frame, one pixel in from its neighbours.
        const QRect frame = area.adjusted(0, 1, -2, -1);
        qDrawShadePanel(&painter, frame, palette(), true, 1);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(frame.adjusted(3, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         panels_.at(i).text);
    }
}

void StatusBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        FitHeight();
    QWidget::changeEvent(event);
}

void StatusBar::FitHeight() {
    // A font 20 pixels high gives 24; one of 15 or less keeps the 19.
    setFixedHeight(std::max(DesignHeight, fontMetrics().height() + 4));
}

} // namespace chromaloom
