#pragma once

#include "images.h"

#include <QWidget>

namespace chromaloom {

// Shows a colour image at its top-left corner, unscaled unless zoomed. The view keeps no
// pixels of its own: every paint reads the image's buffer as it is then, so
// whatever a decoding run has written shows at the next repaint.
class PictureView : public QWidget {
    Q_OBJECT
public:
    explicit PictureView(QWidget* parent = nullptr);

    const ColourImage* Picture() const { return picture_; }
    // The image must outlive the view or be replaced before it goes.
    void SetPicture(const ColourImage* picture);

    // Screen pixels per image pixel. Below 1 the picture is smoothed; at 1
    // and above each sample stays a sharp block, so the samples stay visible.
    double Zoom() const { return zoom_; }
    void SetZoom(double zoom);
    // The width of one image pixel on screen as a multiple of its height: 1
    // shows the samples square, a sample aspect ratio shows the picture's
    // own shape.
    double Aspect() const { return aspect_; }
    void SetAspect(double aspect);
    // The picture's size on screen, in screen pixels.
    QSizeF ShownSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ColourImage* picture_ = nullptr;
    double zoom_ = 1;
    double aspect_ = 1;
};

} // namespace chromaloom
