// The main window's five panel slots: choosing, opening, keeping, rebuilding
// and discarding their panels.
#include "fakes/scripted_dialogs.h"
#include "link/link_host.h"
#include "link/varvar.h"
#include "mainwindow/date_trans.h"
#include "platform/ini_file.h"
#include "platform/widgets/controls.h"
#include "stands/panel/duveda_form2o.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Runs the main window in a temporary directory that is both its application directory and the
// current one. Slots are numbered from 1 on the buttons but from 0 in DuvedaSlots, so bbRemoute3
// belongs to index 2.
struct SlotsTest : ::testing::Test {
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    LinkHost saved = Link();
    QString oldCwd = QDir::currentPath();
    std::unique_ptr<TDateTrans> w;
    int shownPanels = 0;

    QString appDir() const { return dir.path() + '/'; }

    SlotsTest()
    {
        ResetLinkState();
        QDir::setCurrent(dir.path());
        QDir().mkpath(appDir() + "projects_ini");
        QFile f(appDir() + "2812.ini");
        f.open(QIODevice::WriteOnly);
        f.write("[MainForm]\r\n");
        // Closed before the window is built, so the text is on disk when the window looks for it.
        f.close();
        w = std::make_unique<TDateTrans>(appDir());
        w->show();
    }
    ~SlotsTest() override
    {
        // The window goes first, while the link state it ran with is still in place. The current
        // directory is put back before the member dir removes the temporary one.
        w.reset();
        Link() = saved;
        InsideE = false;
        QDir::setCurrent(oldCwd);
    }

    void writeProject(const QString& name, const QByteArray& text = "")
    {
        QFile f(appDir() + "projects_ini/" + name);
        // ASSERT_TRUE leaves only this helper; the calling test goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Opens the slot; the panel is closed as soon as its modal showing runs.
    void openSlot(QPushButton* b)
    {
        // Pending messages run before the panel's modal showing starts, so
        // the closer looks again until it finds it (bounded).
        QTimer closer;
        // The limit is about 2000 * 5 ms = 10 s.
        int tries = 0;
        closer.setInterval(5);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            // The click below blocks while the panel is modal, so only a timer running in that
            // nested event loop can close it.
            if (auto* m = qobject_cast<TDuvedaForm2o*>(QApplication::activeModalWidget())) {
                ++shownPanels;
                EXPECT_TRUE(w->isHidden());
                closer.stop();
                m->done(0);
            } else if (++tries > 2000) {
                closer.stop();
                // Past the limit, whatever dialog is open gets closed so the test cannot hang. It
                // is not added to shownPanels, so the caller's count shows the failure.
                if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    d->done(0);
            }
        });
        closer.start();
        b->click();
        // When the slot opens nothing, the click returns at once and the timer has to be stopped
        // here.
        closer.stop();
        EXPECT_TRUE(w->isVisible());
    }
};

TEST_F(SlotsTest, MissingNamesAndFilesOpenNothing)
{
    openSlot(w->bbRemoute3); // the label still holds "LTestIni"
    EXPECT_EQ(dialogs.count("Ini файл не найден!"), 1);
    w->LRemouteIni4->setText("");
    openSlot(w->bbRemoute4);
    EXPECT_EQ(dialogs.count("Необходимо выбрать ini файл."), 1);
    EXPECT_EQ(shownPanels, 0);
    // A refused opening must not leave a panel behind in any slot.
    for (TDuvedaForm2o* p : w->DuvedaSlots)
        EXPECT_EQ(p, nullptr);
    // Right-clicking an empty slot says nothing.
    emit w->bbRemoute3->customContextMenuRequested(QPoint()); // a right-click
    EXPECT_EQ(dialogs.count("Форма очищена!"), 0);
}

TEST_F(SlotsTest, ASlotKeepsItsPanelUntilTheLayoutOrTheFileChanges)
{
    writeProject("a.ini");
    writeProject("b.ini");
    // The chosen path lies outside the project folder. Only its file name is kept, and the slot
    // later opens projects_ini/a.ini.
    dialogs.texts.push_back("/somewhere/else/a.ini");
    w->bbSetupIni3->click();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].caption, "Select File Setup - ini");
    EXPECT_EQ(dialogs.fileRequests[0].filter, "Ini|*.ini|All|*.*");
    EXPECT_EQ(dialogs.fileRequests[0].filterIndex, 1);
    EXPECT_EQ(dialogs.fileRequests[0].defaultExt, "");
    EXPECT_EQ(w->LRemouteIni3->text(), "a.ini");
    EXPECT_EQ(w->bbRemoute3->text(), "Дистанционное\na.ini");

    w->AdrConEdit->setValue(7);
    openSlot(w->bbRemoute3);
    ASSERT_EQ(shownPanels, 1);
    // A QPointer turns null when its panel is deleted, so the checks below can tell a kept panel
    // from a discarded one.
    QPointer<TDuvedaForm2o> first = w->DuvedaSlots[2];
    ASSERT_TRUE(first);
    EXPECT_EQ(first->SlotIndex, 2);
    EXPECT_EQ(first->MyIniFile, appDir() + "projects_ini/a.ini");
    EXPECT_EQ(first->MyValueIniFile, appDir() + "a_values.ini");
    EXPECT_TRUE(first->windowTitle().endsWith(" : a.ini"));
    EXPECT_TRUE(w->bbRemoute3->styleSheet().contains("yellow"));
    EXPECT_EQ(AdrCon, 7);
    EXPECT_TRUE(QFile::exists(dir.filePath("Duveda.ini")));

    openSlot(w->bbRemoute3);
    EXPECT_EQ(w->DuvedaSlots[2], first.data());

    // The temporary TIniFile is gone at the end of this statement, before the slot opens again and
    // finds the changed layout.
    TIniFile(appDir() + "projects_ini/a.ini").writeInteger("SETUP", "MaxWordsLights", 3);
    openSlot(w->bbRemoute3);
    EXPECT_FALSE(first);
    ASSERT_TRUE(w->DuvedaSlots[2]);
    EXPECT_EQ(w->DuvedaSlots[2]->MaxWordsLights, 3);
    QPointer<TDuvedaForm2o> second = w->DuvedaSlots[2];

    // The set-up starts at the slot's own file; the same file keeps the panel.
    dialogs.texts.push_back(appDir() + "projects_ini/a.ini");
    w->bbSetupIni3->click();
    EXPECT_TRUE(second);
    dialogs.texts.push_back(QString()); // cancelled
    w->bbSetupIni3->click();
    EXPECT_EQ(w->LRemouteIni3->text(), "a.ini");
    EXPECT_TRUE(second);
    dialogs.texts.push_back(appDir() + "projects_ini/b.ini");
    w->bbSetupIni3->click();
    // Choosing another file discards the panel at once, without waiting for the next opening.
    EXPECT_FALSE(second);
    EXPECT_EQ(w->LRemouteIni3->text(), "b.ini");

    openSlot(w->bbRemoute3);
    ASSERT_TRUE(w->DuvedaSlots[2]);
    emit w->bbRemoute3->customContextMenuRequested(QPoint()); // a right-click
    EXPECT_EQ(w->DuvedaSlots[2], nullptr);
    EXPECT_EQ(dialogs.count("Форма очищена!"), 1);
    EXPECT_FALSE(w->bbRemoute3->styleSheet().contains("yellow"));
}

TEST_F(SlotsTest, ASlotNameWithFoldersIsReducedToItsFileName)
{
    writeProject("c.ini");
    // Without the reduction, the name would lead out of projects_ini and c.ini would not be found
    // there. The values file takes its name from the reduced one as well.
    w->LRemouteIni5->setText("../../c.ini");
    openSlot(w->bbRemoute5);
    ASSERT_TRUE(w->DuvedaSlots[4]);
    EXPECT_EQ(w->DuvedaSlots[4]->MyIniFile, appDir() + "projects_ini/c.ini");
    EXPECT_EQ(w->DuvedaSlots[4]->MyValueIniFile, appDir() + "c_values.ini");
}

} // namespace
