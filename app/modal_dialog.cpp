#include "modal_dialog.h"

#include <QApplication>
#include <QDialog>

int RunModal(QDialog& dialog) {
    const int result = dialog.exec();
    // While the dialog was up no other window could open a popup, so every
    // popup still open is one it left behind. Each close takes one off the
    // stack; one that refuses to close ends the loop.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        if (QApplication::activePopupWidget() == popup)
            break;
    }
    return result;
}
