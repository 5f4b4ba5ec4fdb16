#include "colctrls.h"

TForm2::TForm2(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    // A title but no caption buttons; Escape or the window manager's close
    // command closes the dialog without OK.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    move(219, 219);
}
