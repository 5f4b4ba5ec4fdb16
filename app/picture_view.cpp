/*
 * Paints a borrowed image scaled by zoom and aspect. The setters only store their value and
 * request a repaint, and paintEvent combines them later, so several changes in a row can share one
 * paint.
 */
#include "picture_view.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

namespace chromaloom {

PictureView::PictureView(QWidget* parent) : QWidget(parent) {}

void PictureView::SetPicture(const ColourImage* picture) {
    picture_ = picture;
    update();
}

void PictureView::SetZoom(double zoom) {
    zoom_ = zoom;
    update();
}

void PictureView::SetAspect(double aspect) {
    aspect_ = aspect;
    update();
}

QSizeF PictureView::ShownSize() const {
    if (picture_ == nullptr)
        return {};
    return {picture_->Width() * zoom_ * aspect_, picture_->Height() * zoom_};
}

void PictureView::paintEvent(QPaintEvent*) {
    if (picture_ == nullptr || picture_->Width() == 0 || picture_->Height() == 0)
        return;
    // Wraps the image's rows in place: blue, green, red bytes, rows padded to 4.
    const QImage pixels(picture_->Bits(), picture_->Width(), picture_->Height(), qsizetype(picture_->Stride()),
                        QImage::Format_BGR888);
    QPainter painter(this);
    if (zoom_ == 1 && aspect_ == 1) {
        painter.drawImage(0, 0, pixels);
        return;
    }
    // The smaller of the two scales decides: zoom 1.2 with aspect 0.8 shrinks the width to 0.96,
    // so the picture is smoothed although its height grows.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ * std::min(aspect_, 1.0) < 1);
    painter.drawImage(QRectF(QPointF(0, 0), ShownSize()), pixels);
}

} // namespace chromaloom
