/*
 * Wraps file reads and replacements for the maintenance tools so that failures surface as
 * exceptions, not as results a caller could overlook. A dump goes through OpenDumpFile, WriteAll
 * and FinishFile in that order.
 */
#include "maintenance_files.h"

#include "platform/app_error.h"

QString FileErrorText(const QString& name, const QFile& file)
{
    return QStringLiteral("Ошибка файла %1: %2").arg(name, file.errorString());
}

void OpenForReading(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(FileErrorText(file.fileName(), file));
}

void ReadExactly(QFile& file, uint8_t* to, int64_t n)
{
    int64_t got = 0;
    // One read may deliver fewer bytes than asked, so it goes on from where the last one stopped.
    // Zero means the file ended early and would otherwise loop forever.
    while (got < n) {
        const qint64 r = file.read(reinterpret_cast<char*>(to + got), n - got);
        if (r <= 0)
            throw AppError(QStringLiteral("Ошибка чтения файла %1: %2")
                               .arg(file.fileName(),
                                    r < 0 ? file.errorString() : QStringLiteral("файл короче, чем был")));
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
