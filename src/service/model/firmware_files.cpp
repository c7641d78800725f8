/*
 * Ties each supported pair of board type and firmware type to one file kind and size, and holds a
 * file to that before its bytes are used. ReadFirmwareFile asks GetFirmwareFileInfo what to
 * expect, lets ReadFileAsKind load and convert the file, then compares the length. Both previews
 * take the same path, so they describe the converted image and not the file as it lies on disk.
 * Nothing is kept between calls.
 */
#include "service/model/firmware_files.h"

#include "link/crc16.h"
#include "platform/dialogs.h"

namespace
{

// Pads with zeros to at least `digits` places and never cuts a longer number: hex(78756, 8) gives
// 000133A4.
QString hex(qint64 v, int digits)
{
    return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper();
}

} // namespace

bool FirmwareTypeOfRomProtocol(uint8_t kvoRomProtocolType, int32_t& firmwareType)
{
    switch (kvoRomProtocolType) {
    case 0:
    case 1:
        firmwareType = 4;
        return true;
    case 2:
        firmwareType = 5;
        return true;
    // firmwareType keeps its old value here, so the caller must look at the result first.
    default:
        dialogs().message(QStringLiteral("Ошибка: неправильный kvo_rom_protocol_type!"));
        return false;
    }
}

bool GetFirmwareFileInfo(const PlaneInfo& planeInfo, int32_t firmwareType, T_Firmware_File_Info& info)
{
    auto take = [&info](const char* kind, int32_t size) {
        info.kind = QString::fromLatin1(kind);
        info.size = size;
        return true;
    };
    switch (planeInfo.type) {
    case kPlaneController:
        // A firmware type without a match leaves the switch by break and ends in the message at
        // the bottom, with info untouched. The size -1 lets an "out" file have any length.
        if (firmwareType == 3)
            return take("out", -1);
        if (firmwareType == 4)
            return take("bin", 180252);
        break;
    case kPlaneTk:
    case kPlaneIn:
    case kPlaneOut:
    case kPlaneSpeedSensor:
        if (firmwareType == 4)
            return take("rev", 78756);
        if (firmwareType == 5)
            return take("bin", 340604);
        break;
    case kPlaneAdc:
        if (firmwareType == 4)
            return take("rev", 107980);
        break;
    default:
        dialogs().message(QStringLiteral("Ошибка: код для plane_info.type = ") +
                          QString::number(planeInfo.type) + QStringLiteral(" не реализован!"));
        return false;
    }
    dialogs().message(QStringLiteral("Ошибка: код для firmware_type = ") + QString::number(firmwareType) +
                      QStringLiteral(", plane_info.type = ") + QString::number(planeInfo.type) +
                      QStringLiteral(" не реализован!"));
    return false;
}

bool ReadFirmwareFile(const QString& fileName, const PlaneInfo& planeInfo, int32_t firmwareType, qint64& size,
                      qint64 limit, QByteArray& buffer)
{
    T_Firmware_File_Info info;
    if (!GetFirmwareFileInfo(planeInfo, firmwareType, info))
        return false;
    if (!ReadFileAsKind(fileName, info.kind, buffer, size, limit))
        return false;
    // The length is that of the converted bytes, so an .mcs is judged by the binary made from it.
    // On a mismatch buffer and size are already filled, and only the false tells the caller not to
    // use them.
    if (info.size != -1 && size != info.size) {
        dialogs().message(QStringLiteral("Ошибка: неправильный размер файла прошивки!"));
        return false;
    }
    return true;
}

void ShowFirmwareSize(const QString& fileName, const PlaneInfo& planeInfo, int32_t firmwareType,
                      const TextSink& edit)
{
    // Returning before the first call of edit leaves its text as it was.
    if (planeInfo.type == -1)
        return;
    edit(QStringLiteral("compute..."));
    QByteArray buffer;
    qint64 size = 0;
    if (ReadFirmwareFile(fileName, planeInfo, firmwareType, size, kLoadBufferSize, buffer))
        edit(QStringLiteral("$") + hex(size, 8));
    else
        edit(QString());
}

void ShowFirmwareSizeAndCrc(const QString& fileName, const PlaneInfo& planeInfo, int32_t firmwareType,
                            const TextSink& edit, const TextSink& memo)
{
    edit(QStringLiteral("compute..."));
    QByteArray buffer;
    qint64 size = 0;
    if (!ReadFirmwareFile(fileName, planeInfo, firmwareType, size, kLoadBufferSize, buffer)) {
        edit(QString());
        return;
    }
    edit(QStringLiteral("$") + hex(size, 8));
    // Taken over the bytes after conversion, so for a "rev" image after the bit reversal.
    const uint16_t crc =
        CalcCrc16(reinterpret_cast<const uint8_t*>(buffer.constData()), size_t(size), kFirmwareCrcInit);
    memo(QStringLiteral("compute crc:  file = ") + fileName + QStringLiteral(",") +
         QStringLiteral(" type CrcType_is_16b, ") + QStringLiteral(" crc_in = ") + hex(kFirmwareCrcInit, 4) +
         QStringLiteral(",") + QStringLiteral(" crc_out = ") + hex(crc, 4) + QStringLiteral("\r\n"));
}
