#pragma once
// Shared pieces of the fuzz harnesses: a failed property aborts with a message
// (libFuzzer then keeps the input), dialogs that only count what they were
// asked, and a scratch folder on a RAM disk where one exists, so a harness
// that goes through real files is not slowed down by the disk's syncs.
#include "platform/dialogs.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#define FUZZ_CHECK(cond, what)                                                                               \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::fuzzsupport::fail(__FILE__, __LINE__, #cond, what);                                            \
    } while (0)

namespace fuzzsupport
{

[[noreturn]] inline void fail(const char* file, int line, const char* cond, const QString& what)
{
    std::fprintf(stderr, "%s:%d: property failed: %s\n  %s\n", file, line, cond, what.toUtf8().constData());
    std::abort();
}

class CountingDialogs final : public Dialogs
{
  public:
    int messages = 0;
    QString last;
    void message(const QString& text) override
    {
        ++messages;
        last = text;
    }
    Answer abortRetryIgnore(const QString&) override { return Answer::Cancel; }
    Answer yesNo(const QString&) override { return Answer::No; }
    Answer yesNoDefaultNo(const QString&) override { return Answer::No; }
    Answer okCancel(const QString&) override { return Answer::Cancel; }
    std::optional<QString> inputQuery(const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    std::optional<QString> directory(const QString&, const QString&) override { return std::nullopt; }
    std::optional<QString> showOpenFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<QString> showSaveFile(const FileDialogRequest&) override { return std::nullopt; }
    void reset()
    {
        messages = 0;
        last.clear();
    }
};

// A folder of this process, ending with '/'; removed when the process exits
// (the harnesses reuse a few fixed names in it).
inline const QString& scratchDir()
{
    static const QString dir = [] {
        const char* shm = "/dev/shm";
        QString base = QDir(QString::fromLatin1(shm)).exists() ? QString::fromLatin1(shm) : QDir::tempPath();
        QString d = base + QStringLiteral("/fuzz-%1/").arg(QString::number(qint64(getpid())));
        QDir().mkpath(d);
        return d;
    }();
    static const bool cleaned = [] {
        std::atexit([] { QDir(scratchDir()).removeRecursively(); });
        return true;
    }();
    (void)cleaned;
    return dir;
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) == size_t(bytes.size());
    return std::fclose(f) == 0 && ok;
}

inline QByteArray readBytes(const QString& path)
{
    QByteArray out;
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, qsizetype(n));
    std::fclose(f);
    return out;
}

} // namespace fuzzsupport
