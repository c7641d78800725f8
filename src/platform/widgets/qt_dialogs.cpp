/*
 * Shows modal Qt dialogs and turns their outcome into plain values, so callers see no Qt button
 * codes. The question methods differ only in icon, buttons and default and share ask(), which maps
 * the pressed button to an Answer; opening and saving share fileDialog(). Each call builds its
 * dialog anew, blocks until the user closes it and keeps no state here. Where a text or path is
 * wanted, a cancelled dialog comes back as nullopt.
 */
#include "qt_dialogs.h"

#include "app_title.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace
{
// Looked up for each dialog, so a box raised from another dialog belongs to that one. Null when no
// window of the program is active; the dialog then has no parent.
QWidget* owner()
{
    return QApplication::activeWindow();
}

QString title()
{
    return applicationTitle();
}

Dialogs::Answer ask(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    QMessageBox box(icon, title(), text, buttons, owner());
    // The default doubles as the escape button, so Enter and Escape give the same answer. With
    // NoButton the choice of both stays with Qt.
    if (defaultButton != QMessageBox::NoButton) {
        box.setDefaultButton(defaultButton);
        box.setEscapeButton(defaultButton);
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return Dialogs::Answer::Ok;
    case QMessageBox::Abort:
        return Dialogs::Answer::Abort;
    case QMessageBox::Retry:
        return Dialogs::Answer::Retry;
    case QMessageBox::Ignore:
        return Dialogs::Answer::Ignore;
    case QMessageBox::Yes:
        return Dialogs::Answer::Yes;
    case QMessageBox::No:
        return Dialogs::Answer::No;
    // The Cancel button lands here, and so does any result without a case of its own.
    default:
        return Dialogs::Answer::Cancel;
    }
}

std::optional<QString> fileDialog(const FileDialogRequest& r, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(owner(), r.caption, r.fileName);
    dialog.setAcceptMode(mode);
    // Saving must also accept a name that is not on disk yet.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QStringList filters = QtDialogs::qtFilter(r.filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    dialog.setNameFilters(filters);
    // filterIndex counts from 1: with two filters, 2 selects filters[1], while 0 or 3 leaves the
    // dialog's own choice.
    if (r.filterIndex >= 1 && r.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[r.filterIndex - 1]);
    // The dialog adds the extension itself too, so that its own checks (the
    // file exists, may be replaced) look at the name that will be used.
    dialog.setDefaultSuffix(r.defaultExt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString name = dialog.selectedFiles().constFirst();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}
} // namespace

QString QtDialogs::qtFilter(const QString& filter)
{
    if (!filter.contains('|'))
        return filter;
    const QStringList parts = filter.split('|');
    QStringList out;
    // Caption and pattern go in pairs: "Ini|*.ini;*.cfg|All" gives "Ini (*.ini *.cfg)", the last
    // caption being dropped for want of a pattern. Qt separates patterns by spaces, hence the
    // replaced semicolons.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));
    return out.join(QStringLiteral(";;"));
}

void QtDialogs::message(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, title(), text, QMessageBox::Ok, owner());
    box.exec();
}

Dialogs::Answer QtDialogs::abortRetryIgnore(const QString& text)
{
    return ask(QMessageBox::Warning, text, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
}

Dialogs::Answer QtDialogs::yesNo(const QString& text)
{
    return ask(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No);
}

Dialogs::Answer QtDialogs::yesNoDefaultNo(const QString& text)
{
    return ask(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
}

Dialogs::Answer QtDialogs::okCancel(const QString& text)
{
    return ask(QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel);
}

std::optional<QString> QtDialogs::inputQuery(const QString& caption, const QString& prompt,
                                             const QString& value)
{
    bool ok = false;
    QString text = QInputDialog::getText(owner(), caption, prompt, QLineEdit::Normal, value, &ok);
    // Only ok tells a cancel from an accepted empty text, which is returned as an empty string.
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> QtDialogs::showOpenFile(const FileDialogRequest& request)
{
    return fileDialog(request, QFileDialog::AcceptOpen);
}

std::optional<QString> QtDialogs::showSaveFile(const FileDialogRequest& request)
{
    return fileDialog(request, QFileDialog::AcceptSave);
}

std::optional<QString> QtDialogs::directory(const QString& caption, const QString& dir)
{
    QString name = QFileDialog::getExistingDirectory(owner(), caption, dir);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}
