// The program's entry: the application, the real dialogs, then the program.
#include "app/program.h"
#include "platform/widgets/qt_dialogs.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    InstallQtTranslation();
    QtDialogs qtDialogs;
    setDialogs(&qtDialogs);
    const int rc = RunProgram(QCoreApplication::applicationDirPath() + '/', QCoreApplication::arguments());
    setDialogs(nullptr);
    return rc;
}
