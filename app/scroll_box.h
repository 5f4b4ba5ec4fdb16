#pragma once

#include <QScrollArea>

namespace chromaloom {

// A scrolling box whose content is laid out by alignment. The scroll ranges
// are the size of the content; a range larger than the client area brings up
// that scroll bar. The content widget (the aligning area) is as large as the
// larger of range and client size, and its children are placed by their "align"
// property in this order: "bottom" ones across the full width at the bottom,
// then "right" ones in the height left above them, then the "client" one in
// what remains. A child keeps its own height (bottom) or width (right).
class ScrollBox : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollBox(QWidget* parent = nullptr);

    int HorzRange() const { return horzRange_; }
    int VertRange() const { return vertRange_; }
    void SetRanges(int horz, int vert);

    // The area inside the visible scroll bars.
    int ClientWidth() const;
    int ClientHeight() const;

signals:
    // The client area has changed size.
    void Resized();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitArea();
    void Realign();

    int horzRange_ = 0;
    int vertRange_ = 0;
    bool realigning_ = false;
};

} // namespace chromaloom
