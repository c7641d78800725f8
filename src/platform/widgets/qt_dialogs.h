#pragma once
// The program's real dialogs: message boxes, questions, input queries and file
// dialogs on Qt, captioned with the application title.
#include "platform/dialogs.h"

class QtDialogs : public Dialogs
{
  public:
    void message(const QString& text) override;
    Answer abortRetryIgnore(const QString& text) override;
    Answer yesNo(const QString& text) override;
    Answer yesNoDefaultNo(const QString& text) override;
    Answer okCancel(const QString& text) override;
    std::optional<QString> inputQuery(const QString& caption, const QString& prompt,
                                      const QString& value) override;
    std::optional<QString> directory(const QString& caption, const QString& dir) override;

    // "Ini|*.ini|All|*.*" -> "Ini (*.ini);;All (*.*)"; a filter without '|' is taken as Qt's.
    static QString qtFilter(const QString& filter);

  protected:
    std::optional<QString> showOpenFile(const FileDialogRequest& request) override;
    std::optional<QString> showSaveFile(const FileDialogRequest& request) override;
};
