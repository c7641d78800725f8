#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// What a file dialog is asked for, as the toolkit's file dialogs take it.
struct FileDialogRequest {
    QString caption = {};
    QString fileName = {};   // the proposed path: starting folder and proposed name
    QString filter = {};     // "Binar|*.bin|All|*.*": a text and a pattern for each entry
    int filterIndex = 1;     // the entry shown first, counted from 1
    QString defaultExt = {}; // "bin": what a name typed without an extension gets; empty: none
};

// The name with the default extension when the name has none (no '.' in its
// last path element), as the toolkit's dialogs treat a typed name.
QString WithDefaultExtension(const QString& name, const QString& defaultExt);

// Every message box, question, input query and file dialog of the program goes
// through this interface: the program shows real dialogs, tests script the answers.
class Dialogs
{
  public:
    enum class Answer { Ok, Cancel, Abort, Retry, Ignore, Yes, No };

    virtual ~Dialogs() = default;
    virtual void message(const QString& text) = 0;
    // MessageDlg with Abort/Retry/Ignore buttons; a closed dialog answers Cancel.
    virtual Answer abortRetryIgnore(const QString& text) = 0;
    virtual Answer yesNo(const QString& text) = 0;
    // The same question with No as its default button: Enter and Esc both
    // answer No. For a Yes that must never be given by a stray Enter.
    virtual Answer yesNoDefaultNo(const QString& text) = 0;
    virtual Answer okCancel(const QString& text) = 0;
    // InputQuery: the edited text, or nothing when cancelled.
    virtual std::optional<QString> inputQuery(const QString& caption, const QString& prompt,
                                              const QString& value) = 0;
    // The chosen file, with the request's default extension when typed without one.
    std::optional<QString> openFileName(const FileDialogRequest& request);
    std::optional<QString> saveFileName(const FileDialogRequest& request);
    virtual std::optional<QString> directory(const QString& caption, const QString& dir) = 0;

  protected:
    // The name as the dialog gives it back; openFileName and saveFileName finish it.
    virtual std::optional<QString> showOpenFile(const FileDialogRequest& request) = 0;
    virtual std::optional<QString> showSaveFile(const FileDialogRequest& request) = 0;
};

// The process-wide dialogs; the program installs the Qt ones at start, tests a scripted one.
Dialogs& dialogs();
void setDialogs(Dialogs* d);
