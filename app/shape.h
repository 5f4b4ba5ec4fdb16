/*
 * Holds a fill colour behind a Qt property, so it can be set by name as well as through the
 * setter, which also requests the repaint.
 */
#pragma once

#include <QColor>
#include <QWidget>

namespace chromaloom {

// A plain filled rectangle covering its bounds.
class Shape : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor brushColor READ BrushColor WRITE SetBrushColor)
public:
    explicit Shape(QWidget* parent = nullptr);

    QColor BrushColor() const { return brush_; }
    void SetBrushColor(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor brush_ = Qt::white;
};

} // namespace chromaloom
