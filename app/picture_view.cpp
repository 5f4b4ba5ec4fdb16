#include "picture_view.h"

#include <QImage>
#include <QPainter>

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

void PictureView::paintEvent(QPaintEvent*) {
    if (picture_ == nullptr || picture_->Width() == 0 || picture_->Height() == 0)
        return;
    // Wraps the image's rows in place: blue, green, red bytes, rows padded to 4.
    const QImage pixels(picture_->Bits(), picture_->Width(), picture_->Height(), qsizetype(picture_->Stride()),
                        QImage::Format_BGR888);
    QPainter painter(this);
    if (zoom_ == 1) {
        painter.drawImage(0, 0, pixels);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 1);
    painter.drawImage(QRectF(0, 0, picture_->Width() * zoom_, picture_->Height() * zoom_), pixels);
}

} // namespace chromaloom
