#include "application.h"
#include "colctrls.h"
#include "form1.h"
#include "temporary_files.h"

#include <memory>

namespace {
const QString MakersNotice = QStringLiteral("(c) 2026 The Chromaloom developers");
} // namespace

int main(int argc, char* argv[]) {
    chromaloom::InstallInterruptCleanup();
    chromaloom::Application application(argc, argv);
    application.SetTitle(QStringLiteral("Chromaloom  ") + MakersNotice);

    // Declared in creation order, so the dialog is destroyed before the main window.
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    return application.Run([&] {
        form1 = std::make_unique<TForm1>();
        form2 = std::make_unique<TForm2>(form1.get());
        form1->SetSettingsDialog(form2.get());
        form1->show();
        // A file named on the command line is opened as File > Open would.
        if (const QStringList arguments = QCoreApplication::arguments(); arguments.size() > 1)
            form1->OpenFile(arguments.at(1));
    });
}
