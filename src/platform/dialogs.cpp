#include "dialogs.h"

#include <cstdio>

namespace
{
// Used until the program or a test installs its own: never blocks, answers
// "cancel", and leaves a trace on stderr so a forgotten installation shows.
class StderrDialogs : public Dialogs
{
  public:
    void message(const QString& text) override { trace("message", text); }
    Answer abortRetryIgnore(const QString& text) override
    {
        trace("abort/retry/ignore", text);
        return Answer::Cancel;
    }
    Answer yesNo(const QString& text) override
    {
        trace("yes/no", text);
        return Answer::No;
    }
    Answer yesNoDefaultNo(const QString& text) override
    {
        trace("yes/no (default no)", text);
        return Answer::No;
    }
    Answer okCancel(const QString& text) override
    {
        trace("ok/cancel", text);
        return Answer::Cancel;
    }
    std::optional<QString> inputQuery(const QString& caption, const QString&, const QString&) override
    {
        trace("input", caption);
        return std::nullopt;
    }
    std::optional<QString> openFileName(const QString& caption, const QString&, const QString&) override
    {
        trace("open file", caption);
        return std::nullopt;
    }
    std::optional<QString> saveFileName(const QString& caption, const QString&, const QString&) override
    {
        trace("save file", caption);
        return std::nullopt;
    }
    std::optional<QString> directory(const QString& caption, const QString&) override
    {
        trace("directory", caption);
        return std::nullopt;
    }

  private:
    static void trace(const char* kind, const QString& text)
    {
        std::fprintf(stderr, "[dialog %s] %s\n", kind, text.toUtf8().constData());
    }
};

StderrDialogs fallback;
Dialogs* current = &fallback;
} // namespace

Dialogs& dialogs()
{
    return *current;
}
void setDialogs(Dialogs* d)
{
    current = d ? d : &fallback;
}
