#include "maintenance_files.h"

#include "platform/app_error.h"
#include "platform/plain_file.h"

QString FileErrorText(const QString& name, const QString& reason)
{
    return QStringLiteral("Ошибка файла %1: %2").arg(name, reason);
}

void OpenForReading(QFile& file, const QString& name)
{
    // The readers take the file in pieces and count their own bytes.
    const PlainFileResult r = OpenPlainFile(file, name, kAnyFileSize);
    if (!r)
        throw AppError(FileErrorText(name, r.reason));
}

void ReadExactly(QFile& file, const QString& name, uint8_t* to, int64_t n)
{
    int64_t got = 0;
    while (got < n) {
        const qint64 r = file.read(reinterpret_cast<char*>(to + got), n - got);
        if (r <= 0)
            throw AppError(
                QStringLiteral("Ошибка чтения файла %1: %2")
                    .arg(name, r < 0 ? file.errorString() : QStringLiteral("файл короче, чем был")));
        got += r;
    }
}

void OpenDumpFile(CheckedFile& file, bool fresh)
{
    file.setReplaceLink(fresh);
    file.openOrThrow();
}

void WriteAll(CheckedFile& file, const uint8_t* from, int64_t n)
{
    file.writeOrThrow(from, n);
}

void FinishFile(CheckedFile& file)
{
    file.commitOrThrow();
}

QString ErrorMessage(const std::exception& e)
{
    if (const auto* app = dynamic_cast<const AppError*>(&e))
        return app->message();
    return QString::fromLocal8Bit(e.what());
}
