#include "colctrls.h"

#include "decimal_text.h"

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    // A title but no caption buttons; Escape or the window manager's close
    // command closes the dialog without OK.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The layouts fix the dialog's size now rather than at its first showing,
    // so the window system places it at 219, 219 already at its final size.
    layout()->activate();
    move(219, 219);
}

chromaloom::DecoderSettings TForm2::Settings() const {
    chromaloom::DecoderSettings settings;
    settings.SampleRate = chromaloom::ParseDecimal(ComboBox1->currentText().toStdString());
    settings.SubcarrierFreq = chromaloom::ParseDecimal(ComboBox3->currentText().toStdString());
    // The blank third item decodes as NTSC too.
    settings.ColourSystem =
        ComboBox2->currentIndex() == 0 ? chromaloom::ColourSystemKind::Pal : chromaloom::ColourSystemKind::Ntsc;
    settings.Saturation = SatScroll->value();
    settings.Brightness = BrightScroll->value();
    return settings;
}
