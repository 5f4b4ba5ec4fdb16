/*
 * Paints one flat colour over the whole widget; a new colour only schedules the repaint.
 */
#include "shape.h"

#include <QPainter>

namespace chromaloom {

Shape::Shape(QWidget* parent) : QWidget(parent) {
    // Qt then skips erasing the background, so paintEvent has to cover the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Shape::SetBrushColor(const QColor& colour) {
    brush_ = colour;
    update();
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), brush_);
}

} // namespace chromaloom
