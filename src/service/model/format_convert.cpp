/*
 * Brings a firmware file into memory in the byte form a target needs. ReadFileAsKind() chooses the
 * way from the wanted kind and the file's extension: straight through ReadFileToBuffer(), or first
 * through ConvertMcsToBin(), whose ".bin" is then read, with ReverseBits() last for "rev" from
 * either source. A step that fails shows its own message and returns false, so callers up the
 * chain just pass the false on. The caller's buffer and size are written only when the read
 * succeeds.
 */
#include "service/model/format_convert.h"

#include "link/varvar.h"
#include "platform/dialogs.h"
#include "platform/plain_file.h"
#include "service/protocol/xbasic_functions.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace
{

QString conversionError(const QString& from, const QString& to)
{
    return QStringLiteral("Ошибка при конвертиции ") + from + QStringLiteral(" в ") + to;
}

// What the converter said, for the message box: its error output, else its
// ordinary output.
QString converterText(QProcess& p)
{
    // Reading takes the text out of the process, so a second call would not find it again.
    // Ordinary output is looked at only when the error output is blank.
    QString text = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    if (text.isEmpty())
        text = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return text;
}

} // namespace

bool ReadFileToBuffer(const QString& fileName, QByteArray& buffer, qint64 limit, qint64& size)
{
    // Only plain files no larger than the buffer: opening a pipe or a device
    // could block or never end.
    PlainFileResult file = ReadPlainFile(fileName, limit);
    // Told apart from other failures so that the message can name both the file's size and the
    // limit.
    if (file.failure == PlainFileResult::TooLarge) {
        dialogs().message(QStringLiteral("Ошибка: размер файла ") + fileName + QStringLiteral(" = ") +
                          QString::number(file.size) + QStringLiteral(" байт превышает размер буффера = ") +
                          QString::number(limit) + QStringLiteral(" байт."));
        return false;
    }
    // An empty file counts as a failure too, so a true result means there is at least one byte.
    if (!file || file.bytes.isEmpty()) {
        dialogs().message(conversionError(fileName, QStringLiteral("PByteArray")));
        return false;
    }
    size = file.size;
    buffer = std::move(file.bytes);
    return true;
}

bool ConvertMcsToBin(const QString& fileName, QString& binName, int timeOutMs)
{
    if (!QFileInfo::exists(fileName)) {
        dialogs().message(QStringLiteral("Файл не существует"));
        return false;
    }
    if (ExtractExtNoDot(fileName) != QLatin1String("mcs")) {
        dialogs().message(QStringLiteral("Расширение файла должно быть mcs"));
        return false;
    }
    const QString converter = AppDir + QStringLiteral("hex2bin");
    if (!QFileInfo(converter).isFile()) {
        dialogs().message(QStringLiteral("Файл hex2bin.exe не существует"));
        return false;
    }
    // The extension check above makes cutting three characters right: "fw.mcs" becomes "fw." and
    // then "fw.bin". The name is set before the converter runs, so it is no sign of success; only
    // the return value is.
    binName = fileName.left(fileName.size() - 3) + QStringLiteral("bin");
    const QString failed = conversionError(fileName, binName);

    // No shell between us and the converter, so no character of the path is
    // ever read as a command; the program's own current folder stays as it is.
    const QFileInfo source(fileName);
    QProcess process;
    process.setProgram(converter);
    process.setArguments({QStringLiteral("-e"), QStringLiteral("bin"), source.absoluteFilePath()});
    process.setWorkingDirectory(source.absolutePath());
    // A converter that asks a question reads end of file at once instead of waiting for an answer
    // nobody can give.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    // Starting either fails at once or is done in moments; the time-out is the
    // converter's to use.
    if (!process.waitForStarted(10000)) {
        dialogs().message(failed + QStringLiteral("\r\n") + process.errorString());
        return false;
    }
    if (!process.waitForFinished(timeOutMs)) {
        process.kill();
        // kill() does not wait for the end; this gives the process up to five seconds to go, so
        // that what it wrote can be collected below.
        process.waitForFinished(5000);
        QString text = failed + QStringLiteral("\r\nКонвертер не завершил работу за ") +
                       QString::number(timeOutMs / 1000.0) + QStringLiteral(" с.");
        const QString said = converterText(process);
        if (!said.isEmpty())
            text += QStringLiteral("\r\n") + said;
        dialogs().message(text);
        return false;
    }
    // A ".bin" left by an earlier run may still lie there: only a clean exit
    // says that this run wrote it.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        QString said = converterText(process);
        if (said.isEmpty())
            said = process.exitStatus() != QProcess::NormalExit
                       ? QStringLiteral("Конвертер завершился аварийно.")
                       : QStringLiteral("Конвертер завершился с кодом ") +
                             QString::number(process.exitCode()) + QStringLiteral(".");
        dialogs().message(failed + QStringLiteral("\r\n") + said);
        return false;
    }
    return true;
}

// Swaps the nibbles, then the bit pairs, then neighbouring bits: 0x12 becomes 0x21, 0x84 and
// finally 0x48. Applied twice it gives the byte back.
uint8_t ReverseByteBits(uint8_t b)
{
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

void ReverseBits(QByteArray& buffer, qint64 count)
{
    // A count beyond the buffer is cut to its size; zero or a negative count changes nothing.
    const qint64 n = qMin(count, qint64(buffer.size()));
    uint8_t* p = reinterpret_cast<uint8_t*>(buffer.data());
    for (qint64 i = 0; i < n; ++i)
        p[i] = ReverseByteBits(p[i]);
}

bool ReadFileAsKind(const QString& fileName, const QString& kind, QByteArray& buffer, qint64& size,
                    qint64 limit)
{
    if (fileName.isEmpty()) {
        dialogs().message(QStringLiteral("Ошибка: не указано имя файла!"));
        return false;
    }
    if (!QFileInfo::exists(fileName)) {
        dialogs().message(QStringLiteral("Файл не существует"));
        return false;
    }
    const QString ext = ExtractExtNoDot(fileName);
    const bool fromMcs = ext == QLatin1String("mcs");
    const bool fromBin = ext == QLatin1String("bin");

    // The extension already matches the kind, so the bytes are taken as they lie. A ".rev" file in
    // particular is not reversed again.
    if ((kind == QLatin1String("out") && ext == QLatin1String("out")) ||
        (kind == QLatin1String("bin") && fromBin) ||
        (kind == QLatin1String("rev") && ext == QLatin1String("rev")))
        return ReadFileToBuffer(fileName, buffer, limit, size);

    // A ".bin" gets this far only for "rev", since "bin" from ".bin" has returned above.
    if ((kind == QLatin1String("bin") || kind == QLatin1String("rev")) && (fromMcs || fromBin)) {
        QString source = fileName;
        if (fromMcs && !ConvertMcsToBin(fileName, source))
            return false;
        // The limit applies to the converted ".bin", not to the ".mcs" text it came from.
        if (!ReadFileToBuffer(source, buffer, limit, size))
            return false;
        // Must follow the read, which replaces the whole buffer. The file on disk keeps its bit
        // order; only the copy in memory is reversed.
        if (kind == QLatin1String("rev"))
            ReverseBits(buffer, size);
        return true;
    }

    // Reached for pairs with no conversion, such as kind "out" from a ".bin", and for unknown
    // kinds or extensions.
    dialogs().message(QStringLiteral("Ошибка: конвертация файла с расширением \"") + ext +
                      QStringLiteral("\" в файл с расширением \"") + kind +
                      QStringLiteral("\" не поддерживается!"));
    return false;
}
