/*
 * Builds the program's windows, wires them together and runs the event loop. The settings profile
 * is checked first, because a refused name must end the run before any window exists. Then the
 * link's clock and message hooks are set, the main window is created on the stack, and the
 * launched windows are created with it as their parent. Their global pointers and the length hook
 * are valid only while that main window lives, so both are cleared on the way out.
 */
#include "app/program.h"

#include "link/link_host.h"
#include "mainwindow/date_trans.h"
#include "mainwindow/main_settings.h"
#include "mainwindow/update47.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/message_wait.h"
#include "platform/widgets/app_title.h"
#include "platform/widgets/handler_guard.h"
#include "service/protocol/service_ui.h"
#include "stands/ain/duveda_form3.h"
#include "stands/ain/telega_ain_form.h"
#include "stands/ain/test_ain_form.h"
#include "stands/ain/test_form_all.h"
#include "stands/aps/test_form_aps.h"
#include "stands/modbus/modbus_launchers.h"
#include "stands/modbus/test_klimat_form.h"
#include "stands/modbus/velmor_form.h"
#include "stands/stand_launchers.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTranslator>

#include <cstdio>

QTranslator* InstallQtTranslation()
{
    // Parented to the application, so a QApplication must already exist and a successful caller
    // has nothing to delete.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator))
        return translator;
    delete translator;
    return nullptr;
}

int RunProgram(const QString& appDir, const QStringList& args)
{
    // args[0] is the program's own path, so a run without arguments gets an empty profile, which
    // goes through the same check.
    const QString profile = args.size() > 1 ? args.at(1) : QString();
    // Before any window exists: every window reads its settings file when it is made.
    if (!IsUsableProfileName(profile)) {
        const QString text = ProfileRefusedText(profile);
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        dialogs().message(text);
        return 2;
    }
    setApplicationTitle(QStringLiteral("Tarvo"));
    // An exchange dereferences this clock without a null check, so it has to be set before any
    // window can start one.
    Link().clock = &MonotonicClock::instance();
    Link().pump = [] { QCoreApplication::processEvents(); };
    Link().waitMessages = WaitForWindowMessages;

    // Declared outside the block so the exit code survives the destruction of the windows.
    int rc = 0;
    {
        TDateTrans dateTrans(appDir, profile);
        // The service terminal's loads show their length where the flash tools read it.
        BiosHooks().setLengthLoad = [&dateTrans](const QString& text) {
            dateTrans.LengthLoad->setText(text);
        };
        // The other windows wait hidden for their launchers; the order is the
        // one the bench has always created them in.
        TestKlimatForm = new TTestKlimatForm(&dateTrans);
        TelegaAINForm = new TTelegaAINForm(&dateTrans);
        TestAinForm = new TTestAinForm(&dateTrans);
        VelmorForm = new TVelmorForm(&dateTrans);
        TestFormAPS = new TTestFormAPS(&dateTrans);
        DuvedaForm3 = new TDuvedaForm3(&dateTrans);
        TestFormAll = new TTestFormAll(&dateTrans);
        // A local declared after dateTrans is destroyed before it, so this form never outlives the
        // window it was given.
        TFormUpdate47 formUpdate47(appDir, &dateTrans);

        auto launch = [&dateTrans](QPushButton* button, std::function<void()> action) {
            // The action is copied into the slot because the parameter is gone once launch
            // returns; dateTrans as context ends the connection with the window.
            QObject::connect(button, &QPushButton::clicked, &dateTrans, [action] { RunGuarded(action); });
        };
        launch(dateTrans.bbTestAIN, [&dateTrans] { LaunchTestAin(&dateTrans); });
        launch(dateTrans.bbTestOld, [&dateTrans] { LaunchTestFormAll(&dateTrans); });
        launch(dateTrans.BitBtn28, [&dateTrans] { LaunchDuvedaForm3(&dateTrans); });
        launch(dateTrans.BitBtn30, [&dateTrans] { LaunchTestFormAps(&dateTrans); });
        launch(dateTrans.BitBtn24, [] { LaunchVelmorForm(); });
        launch(dateTrans.BitBtn20, [] { LaunchTestKlimatForm(); });
        dateTrans.show();
        rc = QApplication::exec();
        // The windows go with the main window; their globals must not outlive them.
        TestKlimatForm = nullptr;
        TelegaAINForm = nullptr;
        TestAinForm = nullptr;
        VelmorForm = nullptr;
        TestFormAPS = nullptr;
        DuvedaForm3 = nullptr;
        TestFormAll = nullptr;
    }
    // The hook's lambda holds a reference to dateTrans, which ended with the block above.
    BiosHooks().setLengthLoad = nullptr;
    return rc;
}
