// The View menu's zoom: fit to window, 100 %, 200 %, zoom in and out, and
// Ctrl+wheel over the picture.

#include "form1.h"

#include <QKeySequence>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

void TForm1::SetUpZoom() {
    ZoomIn1->setShortcuts(QKeySequence::ZoomIn);
    ZoomOut1->setShortcuts(QKeySequence::ZoomOut);
    connect(ZoomFit1, &QAction::toggled, this, [this](bool fit) {
        if (fit)
            SetZoom(FittingZoom(), QPoint());
    });
    connect(Zoom100, &QAction::triggered, this, [this] { SetZoom(1, ViewCentre()); });
    connect(Zoom200, &QAction::triggered, this, [this] { SetZoom(2, ViewCentre()); });
    connect(ZoomIn1, &QAction::triggered, this, [this] { ZoomBy(1, ViewCentre()); });
    connect(ZoomOut1, &QAction::triggered, this, [this] { ZoomBy(-1, ViewCentre()); });
    ScrollBox1->viewport()->installEventFilter(this);
}

double NextZoom(double zoom, int steps) {
    // Powers of the square root of two: 100 %, 141 %, 200 %, ...
    const double step = std::round(std::log2(zoom) * 2) + steps;
    return std::exp2(std::clamp(step, -6.0, 8.0) / 2);
}

QPoint TForm1::ViewCentre() const {
    return QPoint(ScrollBox1->viewport()->width() / 2, ScrollBox1->viewport()->height() / 2);
}

double TForm1::FittingZoom() const {
    const chromaloom::ColourImage* shown = Image1->Picture();
    if (shown == nullptr || shown->Width() == 0 || shown->Height() == 0)
        return 1;
    // The whole picture in the whole box, as no scroll bar is needed once it fits.
    return std::min(double(ScrollBox1->width()) / (shown->Width() * Image1->Aspect()),
                    double(ScrollBox1->height()) / shown->Height());
}

void TForm1::ZoomBy(int steps, QPoint anchor) {
    SetZoom(NextZoom(Image1->Zoom(), steps), anchor);
}

void TForm1::SetZoom(double zoom, QPoint anchor) {
    if (!ZoomFit1->isChecked() || zoom != FittingZoom()) {
        const QSignalBlocker quiet(ZoomFit1);
        ZoomFit1->setChecked(false);
    }
    // The picture point under the anchor, in image pixels, before the change.
    const double old = Image1->Zoom();
    const double aspect = Image1->Aspect();
    const QPointF point((ScrollBox1->horizontalScrollBar()->value() + anchor.x()) / (old * aspect),
                        (ScrollBox1->verticalScrollBar()->value() + anchor.y()) / old);
    Image1->SetZoom(zoom);
    if (!images_.ColourBitmap)
        return;
    ShowPicture(false);
    ScrollBox1->horizontalScrollBar()->setValue(int(std::lround(point.x() * zoom * aspect)) - anchor.x());
    ScrollBox1->verticalScrollBar()->setValue(int(std::lround(point.y() * zoom)) - anchor.y());
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ScrollBox1->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // One notch of a wheel is 120 eighths of a degree: one zoom step.
            if (const int steps = wheel->angleDelta().y() / 120; steps != 0)
                ZoomBy(steps, wheel->position().toPoint());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
