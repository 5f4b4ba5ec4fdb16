#pragma once

#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>

namespace chromaloom {

// A status bar split into panels from left to right. Every panel but the last
// has a fixed width; the last one takes whatever is left up to the right edge.
// A text panel shows its text; an owner-drawn panel is left to DrawPanel.
class StatusBar : public QWidget {
    Q_OBJECT
    // Widths of the panels, comma-separated, as the form stores them ("120,50").
    Q_PROPERTY(QString panelWidths READ PanelWidths WRITE SetPanelWidths)
public:
    enum class PanelStyle { Text, OwnerDraw };

    explicit StatusBar(QWidget* parent = nullptr);

    QString PanelWidths() const;
    void SetPanelWidths(const QString& widths);

    int PanelCount() const { return int(panels_.size()); }
    QRect PanelRect(int panel) const;

    QString PanelText(int panel) const { return panels_.at(panel).text; }
    // Redraws at once, so the text shows even while the event loop is held up.
    void SetPanelText(int panel, const QString& text);

    void SetPanelStyle(int panel, PanelStyle style);

signals:
    // Emitted while an owner-drawn panel is drawn, with its rectangle in the
    // status bar's coordinates.
    void DrawPanel(chromaloom::StatusBar* statusBar, int panel, const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Panel {
        int width = 0;
        QString text;
        PanelStyle style = PanelStyle::Text;
    };
    void FitHeight();

    QVector<Panel> panels_;
};

} // namespace chromaloom
