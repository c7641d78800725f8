// The whole program as started from the command line, on a folder of its own.
#include "app/program.h"
#include "fakes/scripted_dialogs.h"
#include "link/link_host.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include <gtest/gtest.h>

namespace
{

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Runs the program with the profile and closes its main window as soon as it
// is up; a program that does not end by itself is ended with 99.
int runWith(const QString& appDir, const QString& profile)
{
    QTimer closer;
    closer.setInterval(50);
    QObject::connect(&closer, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("DateTrans") && w->isVisible())
                w->close();
    });
    closer.start();
    QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
    const LinkHost saved = Link();
    const int rc = RunProgram(appDir, {QStringLiteral("tarvolin_test_14"), profile});
    Link() = saved;
    return rc;
}

TEST(Program, TheProfileIsUsedAsGivenUnlessItLeadsOutOfTheFolder)
{
    const QByteArray plain1 = "[MainForm]\r\nAdrIn_Text=$2000\r\n";
    const QByteArray plain2 = "[MainForm2]\r\nLeft=10\r\n";
    struct Case {
        QString profile;
        bool works;
    } cases[] = {
        {"lab2", true},
        {"x y", true},
        {QString::fromUtf8("проба"), true},
        {"../evil", false},
        {"a/b", false},
        {".", false},
        {"..", false},
        {"a\\b", false},
        {QString("a") + QChar(0) + "b", false},
        // "tarvolin_" + P + ".ini" at the most bytes a file name takes, and one more.
        {QString(242, 'p'), true},
        {QString(243, 'p'), false},
        {QString(121, QChar(0x0436)), true}, // two bytes each on disk
        {QString(122, QChar(0x0436)), false},
    };
    for (const Case& c : cases) {
        const std::string name = c.profile.toStdString();
        QTemporaryDir dir;
        const QString app = dir.path() + '/';
        {
            QFile f(app + "2812.ini");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(plain1);
        }
        {
            QFile f(app + "tarvolin.ini");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(plain2);
        }
        ScriptedDialogs dialogs;
        const int rc = runWith(app, c.profile);

        // The plain files are never the profile's.
        EXPECT_EQ(readAll(app + "2812.ini"), plain1) << name;
        EXPECT_EQ(readAll(app + "tarvolin.ini"), plain2) << name;
        if (c.works) {
            EXPECT_EQ(rc, 0) << name;
            EXPECT_TRUE(readAll(app + "2812_" + c.profile + ".ini").startsWith("[MainForm]")) << name;
            EXPECT_TRUE(readAll(app + "tarvolin_" + c.profile + ".ini").startsWith("[MainForm2]")) << name;
        } else {
            EXPECT_EQ(rc, 2) << name;
            ASSERT_EQ(dialogs.shown.size(), 1u) << name;
            EXPECT_TRUE(dialogs.shown[0].text.contains(QString(c.profile).replace(QChar(0), "\\0"))) << name;
            // Not a file more: the program ended before any window read or wrote one.
            QStringList files = QDir(app).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            files.sort();
            EXPECT_EQ(files, QStringList({"2812.ini", "tarvolin.ini"})) << name;
        }
    }
}

// Qt's own buttons speak the program's language when the system has Qt's
// Russian translation, and keep Qt's English quietly when it has not.
TEST(Program, QtsOwnButtonsAreRussianWhereTheTranslationIsInstalled)
{
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QTranslator* translator = InstallQtTranslation();
    if (!QFile::exists(dir + "/qtbase_ru.qm")) {
        EXPECT_EQ(translator, nullptr);
        GTEST_SKIP() << "no qtbase_ru.qm in " << dir.toStdString()
                     << " (Debian: qt6-translations-l10n, installed by scripts/bootstrap)";
    }
    ASSERT_NE(translator, nullptr);
    QMessageBox box(QMessageBox::Question, "t", "x",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    const auto text = [&box](QMessageBox::StandardButton b) { return box.button(b)->text().remove('&'); };
    EXPECT_EQ(text(QMessageBox::Yes), QString::fromUtf8("Да"));
    EXPECT_EQ(text(QMessageBox::No), QString::fromUtf8("Нет"));
    EXPECT_EQ(text(QMessageBox::Cancel), QString::fromUtf8("Отмена"));
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

} // namespace
