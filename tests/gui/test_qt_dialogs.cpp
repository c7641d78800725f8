// File dialogs as the windows ask for them: the real dialog shows the filter
// list and the preselected entry and adds the default extension to a typed name.
#include "fakes/scripted_dialogs.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/qt_dialogs.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

struct Seen {
    QStringList filters;
    QString selected;
    QString suffix;
};

// Runs the dialog call while a timer looks for the dialog, notes what it
// shows and answers it by typing `typed` (or cancelling when it is empty).
template <class Call> std::optional<QString> answer(Call call, const QString& typed, Seen& seen)
{
    const QDeadlineTimer deadline(10000);
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) {
            if (deadline.hasExpired()) // never hang: give up on a dialog that does not show
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* any = qobject_cast<QDialog*>(w))
                        any->reject();
            return;
        }
        poll.stop();
        seen = {d->nameFilters(), d->selectedNameFilter(), d->defaultSuffix()};
        if (typed.isEmpty()) {
            d->reject();
            return;
        }
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit) {
            ADD_FAILURE() << "no name field";
            d->reject();
            return;
        }
        edit->setText(typed);
        QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
    });
    poll.start();
    return call();
}

} // namespace

TEST(QtDialogs, FileDialogShowsTheRequestAndAddsTheDefaultExtension)
{
    QTemporaryDir dir(QDir::tempPath() + "/file-dialog-XXXXXX");
    QtDialogs dialogs;
    Seen seen;
    const FileDialogRequest save{.fileName = dir.filePath("oscil_2023.csv"),
                                 .filter = "Txt|*.txt|Csv|*.csv|All|*.*",
                                 .filterIndex = 2,
                                 .defaultExt = "txt"};
    const auto name =
        answer([&] { return dialogs.saveFileName(save); }, "data", seen); // typed into the name field
    EXPECT_EQ(seen.filters, (QStringList{"Txt (*.txt)", "Csv (*.csv)", "All (*.*)"}));
    EXPECT_EQ(seen.selected, "Csv (*.csv)");
    EXPECT_EQ(seen.suffix, "txt");
    EXPECT_EQ(name, dir.filePath("data.txt"));

    // An index outside the list leaves the first entry shown; a cancel gives nothing.
    const auto none = answer(
        [&] {
            return dialogs.openFileName(
                {.fileName = dir.path(), .filter = "Csv|*.csv|All|*.*", .filterIndex = 7});
        },
        QString(), seen);
    EXPECT_EQ(seen.selected, "Csv (*.csv)");
    EXPECT_EQ(seen.suffix, "");
    EXPECT_EQ(none, std::nullopt);
}

// A file edit's dialog opens on the first entry of its filter and takes a
// chosen name as it is (the edits name no default extension).
TEST(FileEdit, BrowseAsksWithItsFilter)
{
    ScriptedDialogs scripted;
    TFilenameEdit edit;
    edit.setFilter("Hex|*.mcs|Bin|*.bin|Rev|*.rev|All|*.*");
    scripted.texts.push_back("/fw/image");
    edit.browse();
    ASSERT_EQ(scripted.fileRequests.size(), 1u);
    EXPECT_EQ(scripted.fileRequests[0].filter, "Hex|*.mcs|Bin|*.bin|Rev|*.rev|All|*.*");
    EXPECT_EQ(scripted.fileRequests[0].filterIndex, 1);
    EXPECT_EQ(edit.fileName(), "/fw/image");
}
