// The main window's settings files on a disk that is full when the window closes.
#include "fakes/scripted_dialogs.h"
#include "fakes/small_tmpfs.h"
#include "link/link_host.h"
#include "link/port_controls.h"
#include "link/varvar.h"
#include "mainwindow/date_trans.h"
#include "platform/clock.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace
{

QByteArray readAll(const QString& path)
{
    // The marker keeps a file that is gone apart from one that was cut to nothing; both would
    // otherwise compare as empty.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(SettingsE2E, ASaveOnAFullDiskKeepsTheOldFilesAndSaysSo)
{
    // A small file system of its own can be filled without touching the disk the tests run on.
    SmallTmpfs disk(256 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no full disk to test on: " << disk.whyNot().toStdString();
    const QByteArray main = "[MainForm]\r\nAdrIn_Text=$2000\r\nlbAddCaption_Caption=Stand 7\r\n";
    const QByteArray place = "[MainForm2]\r\nLeft=10\r\nTop=20\r\n";
    // Both files must exist before the window is built, since it reads its settings from this
    // directory.
    for (const auto& [name, bytes] : {std::pair{"2812.ini", main}, std::pair{"tarvolin.ini", place}}) {
        QFile f(disk.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    ScriptedDialogs dialogs;
    const LinkHost saved = Link();
    ResetLinkState();
    Link().clock = &MonotonicClock::instance();
    Link().pump = [] { QCoreApplication::processEvents(); };
    {
        auto w = std::make_unique<TDateTrans>(disk.path() + '/');
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 10000));
        EXPECT_EQ(w->AdrIn->text(), "$2000"); // what the file holds
        w->AdrIn->setText("$4000");
        // From here the list holds just the messages of the close.
        dialogs.shown.clear();
        // The disk fills up after the window has loaded and been edited, so the saving is what
        // runs out of space.
        disk.fill();
        // A failed save is reported but does not keep the window open.
        EXPECT_TRUE(w->close());
    }
    Link() = saved;
    PortListMode = ManualPortMode = SetupApiOk = false;

    // The old bytes must be whole: a save that truncated the file first would leave it empty or
    // cut here.
    EXPECT_EQ(readAll(disk.filePath("2812.ini")), main);
    EXPECT_EQ(readAll(disk.filePath("tarvolin.ini")), place);
    QStringList said;
    for (const QString& m : dialogs.messages())
        if (m.contains("No space left on device"))
            said << m;
    ASSERT_EQ(said.size(), 2) << dialogs.messages().join('\n').toStdString();
    EXPECT_TRUE(said[0].contains(disk.filePath("2812.ini"))) << said[0].toStdString();
    EXPECT_TRUE(said[1].contains(disk.filePath("tarvolin.ini"))) << said[1].toStdString();
    QStringList left = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
    // This file is not part of the check, so it may be there or not.
    left.removeAll("comports.ini");
    left.sort();
    // Hidden files were listed too, so a half-written temporary file left behind by the failed
    // save would show up here.
    EXPECT_EQ(left, QStringList({"2812.ini", "filler", "tarvolin.ini"}));
}

} // namespace
