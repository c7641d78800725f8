#pragma once
#include "platform/dialogs.h"

#include <deque>

// Answers dialogs from a script and records every text shown, so no test
// ever blocks on a modal dialog. An unscripted question is answered with
// the "closed without an answer" reply.
class ScriptedDialogs : public Dialogs
{
  public:
    struct Shown {
        QString kind;
        QString text;
        // The button Enter presses, for the yes/no questions.
        std::optional<Answer> defaultButton = std::nullopt;
    };
    ScriptedDialogs() { setDialogs(this); }
    ~ScriptedDialogs() override { setDialogs(nullptr); }

    void message(const QString& text) override;
    Answer abortRetryIgnore(const QString& text) override;
    Answer yesNo(const QString& text) override;
    Answer yesNoDefaultNo(const QString& text) override;
    Answer okCancel(const QString& text) override;
    std::optional<QString> inputQuery(const QString& caption, const QString& prompt,
                                      const QString& value) override;
    std::optional<QString> directory(const QString& caption, const QString& dir) override;

    std::deque<Answer> answers; // for the button questions
    std::deque<QString> texts;  // for inputs and file dialogs; a null QString() cancels
    std::vector<Shown> shown;
    std::vector<FileDialogRequest> fileRequests; // what each file dialog was asked for, in order

    QStringList messages() const;
    int count(const QString& text) const;

  protected:
    // A scripted text is the name the user typed.
    std::optional<QString> showOpenFile(const FileDialogRequest& request) override;
    std::optional<QString> showSaveFile(const FileDialogRequest& request) override;

  private:
    Answer nextAnswer(Answer fallback);
    std::optional<QString> nextText();
};
