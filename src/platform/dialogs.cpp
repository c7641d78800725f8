#include "dialogs.h"

#include <algorithm>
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
    std::optional<QString> directory(const QString& caption, const QString&) override
    {
        trace("directory", caption);
        return std::nullopt;
    }

  protected:
    std::optional<QString> showOpenFile(const FileDialogRequest& r) override
    {
        trace("open file", r.caption);
        return std::nullopt;
    }
    std::optional<QString> showSaveFile(const FileDialogRequest& r) override
    {
        trace("save file", r.caption);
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

QString WithDefaultExtension(const QString& name, const QString& defaultExt)
{
    if (name.isEmpty() || defaultExt.isEmpty())
        return name;
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const QStringView last = QStringView(name).mid(slash + 1);
    if (last.isEmpty() || last.contains(QLatin1Char('.')))
        return name;
    return name + QLatin1Char('.') + defaultExt;
}

namespace
{
std::optional<QString> finished(std::optional<QString> name, const FileDialogRequest& r)
{
    if (name && !name->isEmpty())
        *name = WithDefaultExtension(*name, r.defaultExt);
    return name;
}
} // namespace

std::optional<QString> Dialogs::openFileName(const FileDialogRequest& request)
{
    return finished(showOpenFile(request), request);
}

std::optional<QString> Dialogs::saveFileName(const FileDialogRequest& request)
{
    return finished(showSaveFile(request), request);
}

Dialogs& dialogs()
{
    return *current;
}
// The object is not owned: the caller keeps it alive while it is installed, and passes null before
// destroying it to bring the default back.
void setDialogs(Dialogs* d)
{
    current = d ? d : &fallback;
}
