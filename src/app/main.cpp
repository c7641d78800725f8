// The program: the main window first, then the windows it launches, and the
// message loop until the main window closes.
#include "link/link_host.h"
#include "mainwindow/date_trans.h"
#include "platform/clock.h"
#include "platform/widgets/app_title.h"
#include "platform/widgets/qt_dialogs.h"
#include "service/protocol/service_ui.h"

#include <QApplication>
#include <QLineEdit>
#include <QStringList>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    setApplicationTitle(QStringLiteral("Tarvo"));
    QtDialogs qtDialogs;
    setDialogs(&qtDialogs);
    Link().clock = &MonotonicClock::instance();
    Link().pump = [] { QCoreApplication::processEvents(); };

    const QStringList args = QCoreApplication::arguments();
    const QString profile = args.size() > 1 ? args.at(1) : QString();
    int rc = 0;
    {
        TDateTrans dateTrans(QCoreApplication::applicationDirPath() + '/', profile);
        // The service terminal's loads show their length where the flash tools read it.
        BiosHooks().setLengthLoad = [&dateTrans](const QString& text) { dateTrans.LengthLoad->setText(text); };
        // The stand, MODBUS and update windows are created here, in this order,
        // as they become part of the program; only the main window is shown.
        dateTrans.show();
        rc = app.exec();
    }
    BiosHooks().setLengthLoad = nullptr;
    setDialogs(nullptr);
    return rc;
}
