#pragma once
// Reading firmware files into the load buffer: Intel-hex files go through the
// hex2bin converter of the application folder, and images for the remote boards'
// FPGAs ("rev") carry every byte with its bit order reversed.
// Failures are shown through dialogs() and reported as false.
#include <QByteArray>
#include <QString>

#include <cstdint>

// Every load buffer holds this much; a larger file is refused.
constexpr qint64 kLoadBufferSize = 400000;
// The converter gets this long before it is stopped and the conversion fails.
constexpr int kConverterTimeOutMs = 60000;

// The whole file into `buffer` (resized to the file), its length into `size`.
bool ReadFileToBuffer(const QString& fileName, QByteArray& buffer, qint64 limit, qint64& size);

// Runs "<AppDir>hex2bin -e bin <file>" in the file's folder and gives the name of
// the ".bin" it leaves beside it. True only when the converter ended by itself
// with exit code 0 within `timeOutMs`.
bool ConvertMcsToBin(const QString& fileName, QString& binName, int timeOutMs = kConverterTimeOutMs);

uint8_t ReverseByteBits(uint8_t b);
// Reverses the bit order of the first `count` bytes (at most the whole buffer).
void ReverseBits(QByteArray& buffer, qint64 count);

// Reads the file as the wanted kind ("out", "bin" or "rev"), converting an
// ".mcs" or ".bin" source where that kind allows it.
bool ReadFileAsKind(const QString& fileName, const QString& kind, QByteArray& buffer, qint64& size,
                    qint64 limit = kLoadBufferSize);
