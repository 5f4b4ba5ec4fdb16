/*
 * Sizes the content widget to the box and lays out its aligned children. SetRanges and resizeEvent
 * go through FitArea; the resize this causes reaches eventFilter, which calls Realign. Realign
 * also watches the children it places, so a later change in one child's size lays out all of them
 * again.
 */
#include "scroll_box.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace chromaloom {

namespace {
QString Alignment(const QObject* child) {
    return child->property("align").toString();
}
} // namespace

ScrollBox::ScrollBox(QWidget* parent) : QScrollArea(parent) {
    // The view follows a thumb while it is dragged.
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
}

void ScrollBox::SetRanges(int horz, int vert) {
    horzRange_ = horz;
    vertRange_ = vert;
    FitArea();
}

int ScrollBox::ClientWidth() const {
    return viewport()->width();
}

int ScrollBox::ClientHeight() const {
    return viewport()->height();
}

void ScrollBox::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    FitArea();
    emit Resized();
}

bool ScrollBox::eventFilter(QObject* watched, QEvent* event) {
    QWidget* area = widget();
    if (area != nullptr && event->type() == QEvent::Resize &&
        (watched == area || (watched->parent() == area && !Alignment(watched).isEmpty())))
        Realign();
    return QScrollArea::eventFilter(watched, event);
}

void ScrollBox::FitArea() {
    // A range of 800 in a client width of 500 gives content 800 wide; a range of 300 gives 500.
    if (QWidget* area = widget())
        area->resize(std::max(horzRange_, ClientWidth()), std::max(vertRange_, ClientHeight()));
}

void ScrollBox::Realign() {
    QWidget* area = widget();
    if (realigning_ || area == nullptr)
        return;
    // Placing a child can send a resize event straight back through eventFilter; the flag stops
    // that from starting a nested layout.
    realigning_ = true;

    int left = 0;
    int top = 0;
    int right = area->width();
    int bottom = area->height();
    const auto children = area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (Alignment(child) != QLatin1String("bottom"))
            continue;
        child->installEventFilter(this);
        // In a 500 by 300 area a bottom child 40 high goes to y 260; a right child 100 wide then
        // gets x 400 and height 260, leaving 400 by 260 for the client.
        const int h = std::min(child->height(), bottom - top);
        child->setGeometry(left, bottom - h, right - left, h);
        bottom -= h;
    }
    for (QWidget* child : children) {
        if (Alignment(child) != QLatin1String("right"))
            continue;
        child->installEventFilter(this);
        const int w = std::min(child->width(), right - left);
        child->setGeometry(right - w, top, w, bottom - top);
        right -= w;
    }
    for (QWidget* child : children) {
        if (Alignment(child) == QLatin1String("client")) {
            child->installEventFilter(this);
            child->setGeometry(left, top, right - left, bottom - top);
        }
    }
    realigning_ = false;
}

} // namespace chromaloom
