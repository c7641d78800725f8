#pragma once
#include <QString>
#include <QStringList>
#include <optional>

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
    virtual std::optional<QString> openFileName(const QString& caption, const QString& dir,
                                                const QString& filter) = 0;
    virtual std::optional<QString> saveFileName(const QString& caption, const QString& dir,
                                                const QString& filter) = 0;
    virtual std::optional<QString> directory(const QString& caption, const QString& dir) = 0;
};

// The process-wide dialogs; the program installs the Qt ones at start, tests a scripted one.
Dialogs& dialogs();
void setDialogs(Dialogs* d);
