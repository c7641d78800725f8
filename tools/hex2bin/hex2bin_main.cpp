// hex2bin -e <ext> <file.mcs>: converts an Intel-hex file into a binary image
// written beside it with the extension replaced. Exit code 0 only when the
// image was written; any fault in the file gives a message on stderr and 1.
#include "intel_hex.h"
#include "platform/checked_file.h"

#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <fstream>
#include <string>

namespace
{

int usage()
{
    std::fprintf(stderr, "usage: hex2bin -e <extension> <file>\n"
                         "  writes the image of the Intel-hex <file> beside it, with its extension\n"
                         "  replaced by <extension>; gaps are filled with 0xFF\n");
    return 2;
}

bool plainExtension(const std::string& e)
{
    if (e.empty() || e.size() > 16)
        return false;
    for (char c : e)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || std::string(argv[1]) != "-e" || !plainExtension(argv[2]))
        return usage();
    const std::string ext = argv[2];
    const QString source = QString::fromLocal8Bit(argv[3]);
    const QByteArray sourceLocal = source.toLocal8Bit();

    const QFileInfo info(source);
    if (!info.isFile()) {
        std::fprintf(stderr, "hex2bin: %s: no such file\n", sourceLocal.constData());
        return 1;
    }
    const QString base = info.suffix().isEmpty() && !info.fileName().endsWith(QLatin1Char('.'))
                             ? info.filePath()
                             : info.filePath().left(info.filePath().size() - info.suffix().size() - 1);
    const QString target = base + QLatin1Char('.') + QString::fromStdString(ext);
    if (QFileInfo(target).absoluteFilePath() == info.absoluteFilePath()) {
        std::fprintf(stderr, "hex2bin: %s: the image would replace its own source\n",
                     sourceLocal.constData());
        return 1;
    }

    std::ifstream in(sourceLocal.constData(), std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "hex2bin: %s: cannot be opened\n", sourceLocal.constData());
        return 1;
    }
    const hex2bin::ParseResult r = hex2bin::parseIntelHex(in);
    if (!r.ok) {
        std::fprintf(stderr, "hex2bin: %s: %s\n", sourceLocal.constData(), r.error.c_str());
        return 1;
    }

    // Written aside, synced and renamed into place, so a reader never finds
    // half an image and a failed run (a full disk) leaves an earlier image as it was.
    const qint64 n = qint64(r.bytes.size());
    const QByteArray targetLocal = target.toLocal8Bit();
    QString error;
    if (!WriteFileChecked(target, QByteArray::fromRawData(reinterpret_cast<const char*>(r.bytes.data()), n),
                          &error)) {
        std::fprintf(stderr, "hex2bin: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("hex2bin: %s: %lld bytes from 0x%08llX\n", targetLocal.constData(), static_cast<long long>(n),
                static_cast<unsigned long long>(r.lowest));
    return 0;
}
