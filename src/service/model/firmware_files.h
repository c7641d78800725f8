#pragma once
// Which firmware file each board takes (kind and exact size), reading and
// checking it, and the size and CRC previews of the service main window.
#include "service/model/format_convert.h"

#include <QString>

#include <cstdint>
#include <functional>

// A board of the controller's family: type 0 the controller, 1 Tk, 2 In, 3 Out,
// 4 Adc, 10 speed sensor; index 0..3. Both -1 while none is chosen.
struct PlaneInfo {
    int32_t type = -1;
    int32_t index = -1;
};

constexpr int32_t kPlaneController = 0;
constexpr int32_t kPlaneTk = 1;
constexpr int32_t kPlaneIn = 2;
constexpr int32_t kPlaneOut = 3;
constexpr int32_t kPlaneAdc = 4;
constexpr int32_t kPlaneSpeedSensor = 10;

// The expected file of a target: kind "out", "bin" or "rev", size in bytes or -1 for any.
struct T_Firmware_File_Info {
    QString kind;
    int32_t size = -1;
};

// The initial value of the CRC that compares files with controller memory.
constexpr uint16_t kFirmwareCrcInit = 0xFFFA;

// The firmware type of a remote board's images from its ROM protocol type.
bool FirmwareTypeOfRomProtocol(uint8_t kvoRomProtocolType, int32_t& firmwareType);

bool GetFirmwareFileInfo(const PlaneInfo& planeInfo, int32_t firmwareType, T_Firmware_File_Info& info);

// GetFirmwareFileInfo, ReadFileAsKind, then the exact-size check.
bool ReadFirmwareFile(const QString& fileName, const PlaneInfo& planeInfo, int32_t firmwareType, qint64& size,
                      qint64 limit, QByteArray& buffer);

// The previews write into an edit of the window and a log memo; the window passes
// setters for them.
using TextSink = std::function<void(const QString&)>;

// Nothing while no board type is chosen; else "$" + eight hex digits of the size,
// or an empty edit when the file does not fit.
void ShowFirmwareSize(const QString& fileName, const PlaneInfo& planeInfo, int32_t firmwareType,
                      const TextSink& edit);
// The same, and the file's CRC (initial value 0xFFFA) as a line of the memo.
void ShowFirmwareSizeAndCrc(const QString& fileName, const PlaneInfo& planeInfo, int32_t firmwareType,
                            const TextSink& edit, const TextSink& memo);
