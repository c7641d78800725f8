/*
 * Moves firmware and data between the PC and the controller's RAM and flash, and sends the FPGA
 * reload commands. A flash load compares CRCs first, then puts the image into the RAM firmware
 * area and has the controller copy it from there, so that area's old contents are lost. The parts
 * reach each other through the T_Controller that owns them. Area limits come from
 * SetControllerParameters, which therefore has to run before a load that checks against them.
 * Commands and log lines go through the open terminal form.
 */
#include "terminal_project.h"

#include "link/varvar.h"
#include "platform/app_error.h"
#include "platform/dialogs.h"
#include "service/model/format_convert.h"
#include "service/protocol/terminal_context.h"
#include "service/protocol/vararozav_bios.h"

#include <QByteArray>

// Null at start, so it must be set before anything goes through it.
T_Project* TerminalProject = nullptr;

namespace
{

// Throws instead of returning null, so the bool functions below can also end in an AppError when
// no terminal is open.
ServiceTerminalForm& form()
{
    if (!TerminalContext.Form)
        throw AppError(QStringLiteral("Сервисный терминал не открыт"));
    return *TerminalContext.Form;
}

// The handle lets appendTo finish this same line later, even if the transfer has written other
// lines in between. Without a memo it is 0.
ServiceMemo::LineHandle logLine(const QString& text)
{
    ServiceMemo* memo = form().memoTotal();
    return memo ? memo->addLine(text) : 0;
}

void appendTo(ServiceMemo::LineHandle line, const QString& text)
{
    AppendOutcome(form().memoTotal(), line, text);
}

const QString kTooLarge = QStringLiteral("Error: data size too large");

} // namespace

// Sizes count 16-bit words, and end is the last word inside the area. Start 0x8000 with size 0x100
// gives 512 bytes and end 0x80FF.
void T_memory_info::Set(uint32_t start_, uint32_t size_)
{
    start = start_;
    size = size_;
    // Widened before the doubling, since 0x80000000 words or more would overflow 32 bits.
    size_bytes = 2 * uint64_t(size_);
    // Signed 64-bit, so an empty area at address 0 gets end -1 instead of wrapping round.
    end = int64_t(start_) + int64_t(size_) - 1;
}

T_Controller_memory::T_Controller_memory()
    : ram(std::make_unique<T_Controller_memory_Ram>()), flash(std::make_unique<T_Controller_memory_Flash>())
{
}

// Defaulted here, where the types behind the unique_ptr members must be complete for their
// deletion.
T_Controller_memory::~T_Controller_memory() = default;

// Reads eight words, four pairs of start and size in words, so the array must hold at least that
// many.
void T_Controller_memory::SetControllerParameters(const uint32_t* words)
{
    ram->whole.Set(words[0], words[1]);
    ram->firmware.Set(words[2], words[3]);
    flash->whole.Set(words[4], words[5]);
    flash->fpga_firmware.Set(words[6], words[7]);
}

// The length is in 16-bit words, unlike the byte counts of the load functions.
bool T_Controller_memory::Copy(uint32_t ram_address, uint32_t flash_address, uint32_t words)
{
    return RunServiceCommand(&form(), 14, 8, {ram_address, flash_address, words});
}

bool ComputeCrc(uint32_t crc_type, uint32_t address, uint32_t length, uint32_t init, uint32_t& crc)
{
    return RunServiceCommand(&form(), 12, 1, {crc_type, address, length, init},
                             [&crc](const T_ExtendBiosVar& r) { crc = r.data_in[0]; });
}

// Keeps "could not ask" apart from "differs": when the command fails, done stays unset and equal
// must not be used. Both sides start from the same initial value and cover the same length, or the
// results could not be compared.
CrcComparison CompareCrc(const uint8_t* data, uint32_t address, uint32_t length)
{
    CrcComparison out;
    const uint16_t local = crc16_with_init(kFirmwareCrcInit, data, length);
    uint32_t remote = 0;
    if (!ComputeCrc(kCrcType16Bit, address, length, kFirmwareCrcInit, remote))
        return out;
    out.done = true;
    // Only the low 16 bits of the reply count: 0x0001ABCD matches a local 0xABCD.
    out.equal = uint16_t(remote) == local;
    return out;
}

// With check_crc set, data that the controller already holds is not sent again and the call still
// succeeds.
bool T_Controller_Ram::LoadBuffer(const uint8_t* data, uint32_t address, bool check_crc, uint32_t length)
{
    // Tested before the CRC comparison, so that no command goes out while the flag is set.
    if (InsideE)
        return false;
    if (check_crc) {
        const CrcComparison c = CompareCrc(data, address, length);
        if (!c.done)
            return false;
        if (c.equal) {
            logLine(QStringLiteral("Load data to RAM: Ok( crc is equal )"));
            return true;
        }
    }

    // Taken only now, so the CRC command above runs without it. It can still be refused here, and
    // then nothing has been written.
    InsideEGuard inside;
    if (!inside.acquire())
        return false;
    ServiceTerminalForm& f = form();
    const ServiceMemo::LineHandle line = logLine(QStringLiteral("Load data to RAM ... "));
    T_LoadToTms write;
    write.memo_total = f.memoTotal();
    write.memo_partly = f.memoPartly();
    write.progress = f.progress();
    write.address = address;
    write.length = length;
    write.data = data;
    const bool ok = LoadToTmsWithRetry(write);
    appendTo(line, ok ? QStringLiteral("Ok!") : QStringLiteral("!!!Error!!!"));
    return ok;
}

bool T_Controller_Ram::LoadFile(const QString& file_name, uint32_t address)
{
    // The file goes to the given address without conversion, and with the CRC check off it is
    // written even if the same bytes are already there.
    if (file_name.isEmpty()) {
        dialogs().message(QStringLiteral("Ошибка: не указано имя файла!"));
        return false;
    }
    if (InsideE)
        return false;
    QByteArray buffer;
    qint64 size = 0;
    if (!ReadFileToBuffer(file_name, buffer, kLoadBufferSize, size))
        return false;
    // The narrowing loses nothing, as the read refuses more than kLoadBufferSize bytes.
    return LoadBuffer(reinterpret_cast<const uint8_t*>(buffer.constData()), address, false, uint32_t(size));
}

bool T_Controller_Ram::LoadFirmware(const uint8_t* data, uint32_t length)
{
    if (!CommandEmpty(&form()))
        return false;
    // The limit is compared in bytes because length is in bytes; area.size would be half the
    // number.
    const T_memory_info& area = controller_.memory->ram->firmware;
    if (area.size_bytes < length) {
        logLine(kTooLarge);
        return false;
    }
    return LoadBuffer(data, area.start, true, length);
}

bool T_Controller_Ram::LoadFirmwareFile(const QString& file_name, const PlaneInfo& plane_info,
                                        int32_t firmware_type)
{
    QByteArray buffer;
    qint64 size = 0;
    // Kind, conversion and exact size are settled before the controller is asked anything, so an
    // unfit file causes no traffic.
    if (!ReadFirmwareFile(file_name, plane_info, firmware_type, size, kLoadBufferSize, buffer))
        return false;
    return LoadFirmware(reinterpret_cast<const uint8_t*>(buffer.constData()), uint32_t(size));
}

bool T_Controller_Ram::Read(uint32_t address, uint32_t length, uint8_t* buffer, const QString& file_name)
{
    if (InsideE)
        return false;
    ServiceTerminalForm& f = form();
    const ServiceMemo::LineHandle line = logLine(QStringLiteral("Load data from RAM ... "));
    T_LoadFromTms read;
    read.memo_total = f.memoTotal();
    read.memo_partly = f.memoPartly();
    read.progress = f.progress();
    read.address = address;
    read.length = length;
    read.file_name = file_name;
    read.buffer = buffer;
    const bool ok = LoadFromTmsWithRetry(read);
    appendTo(line, ok ? QStringLiteral("Ok!") : QStringLiteral("!!!Error!!!"));
    return ok;
}

bool T_Controller_Flash::LoadFirmwareFile(const QString& file_name, const PlaneInfo& plane_info,
                                          int32_t firmware_type)
{
    QByteArray buffer;
    qint64 size = 0;
    if (!ReadFirmwareFile(file_name, plane_info, firmware_type, size, kLoadBufferSize, buffer))
        return false;
    return LoadFirmware(reinterpret_cast<const uint8_t*>(buffer.constData()), uint32_t(size), firmware_type);
}

bool T_Controller_Flash::LoadFirmware(const uint8_t* data, uint32_t length, int32_t firmware_type)
{
    if (!CommandEmpty(&form()))
        return false;
    const T_Controller_memory_Flash& flash = *controller_.memory->flash;
    // The firmware type alone picks the target: 3 the firmware area, 4 the FPGA area. Any other
    // type, such as 5 for remote boards, is refused before a write.
    const T_memory_info* area = nullptr;
    if (firmware_type == 3)
        area = &flash.firmware;
    else if (firmware_type == 4)
        area = &flash.fpga_firmware;
    else {
        dialogs().message(
            QStringLiteral("Ошибка: код для firmware_type = %1 не реализован!").arg(firmware_type));
        return false;
    }
    if (area->size_bytes < length) {
        logLine(kTooLarge);
        return false;
    }
    return LoadToFlash(data, area->start, length);
}

bool T_Controller_Flash::LoadToFlash(const uint8_t* data, uint32_t flash_address, uint32_t length)
{
    if (InsideE)
        return false;
    // If flash already holds the image, neither the RAM area nor flash is touched. A comparison
    // that failed ends the load and is not taken as a difference.
    const CrcComparison c = CompareCrc(data, flash_address, length);
    if (!c.done)
        return false;
    if (c.equal) {
        logLine(QStringLiteral("Load data to Flash: Ok( crc is equal )"));
        return true;
    }
    // Fitting the flash area is not enough, since the whole image must also fit the RAM area in
    // one piece.
    const T_memory_info& transit = controller_.memory->ram->firmware;
    if (transit.size_bytes < length) {
        logLine(QStringLiteral("Error: недостаночно места в Ram.firmware!"));
        return false;
    }
    // With the CRC check on, a repeat after a failed copy can skip the transfer if the image still
    // lies in RAM.
    if (!controller_.ram->LoadBuffer(data, transit.start, true, length))
        return false;
    // The copy counts 16-bit words: an odd byte count takes its last word too.
    const uint32_t words = uint32_t((uint64_t(length) + 1) / 2);
    // 180252 bytes make 90126 words, and 5 bytes make 3. The sum is done in 64 bits so that the
    // largest length cannot wrap to 0.
    if (!controller_.memory->Copy(transit.start, flash_address, words))
        return false;
    logLine(QStringLiteral("Load data to Flash: Ok "));
    return true;
}

T_Controller_Fpga::T_Controller_Fpga(T_Controller& controller)
    : io(std::make_unique<T_Controller_Fpga_Test_Io>()), controller_(controller)
{
}

T_Controller_Fpga::~T_Controller_Fpga() = default;

// The three FPGA commands differ only in their second number and carry no arguments. The reloads
// name no address and load nothing beforehand, so the image has to be in place already.
bool T_Controller_Fpga::Reset()
{
    return RunServiceCommand(&form(), 7, 3);
}

bool T_Controller_Fpga::ReloadFromRam()
{
    return RunServiceCommand(&form(), 7, 1);
}

bool T_Controller_Fpga::ReloadFromFlash()
{
    return RunServiceCommand(&form(), 7, 2);
}

bool T_Controller_Fpga::LoadFirmwareToFlash(const QString& file_name)
{
    // Board and type are fixed, so the file must give a "bin" of exactly 180252 bytes, from a .bin
    // or an .mcs, and it lands in the flash area fpga_firmware.
    return controller_.flash->LoadFirmwareFile(file_name, PlaneInfo{kPlaneController, 0}, 4);
}

// ram, flash and fpga are handed a reference to this controller and find their siblings through it
// at call time. Their constructors must not use those siblings, which may not exist yet, and the
// controller must stay where it is while they live.
T_Controller::T_Controller()
    : ram(std::make_unique<T_Controller_Ram>(*this)), flash(std::make_unique<T_Controller_Flash>(*this)),
      memory(std::make_unique<T_Controller_memory>()), fpga(std::make_unique<T_Controller_Fpga>(*this))
{
}

T_Controller::~T_Controller() = default;

T_Project::T_Project() : controller(std::make_unique<T_Controller>()) {}

T_Project::~T_Project() = default;
