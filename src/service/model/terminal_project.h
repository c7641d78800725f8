#pragma once
// The service terminal's model of the controller it talks to: a project with
// one controller, whose memory map comes from the parameter read and whose
// RAM, flash and FPGA parts carry the load operations. Before a load the CRC
// of the data is compared with the one the controller computes over its
// memory, and an equal one skips the load.
//
// Every operation logs to the service main window (TerminalContext.Form) and
// returns false on failure, the reason already in the log or a message box.
#include "service/model/controller_fpga_test_io.h"
#include "service/model/firmware_files.h"

#include <QString>

#include <cstdint>
#include <memory>

class T_Controller;

// One area of controller memory. Addresses and sizes count 16-bit words;
// size_bytes and end are kept in 64 bits so large areas cannot wrap.
struct T_memory_info {
    uint32_t start = 0;
    int64_t end = 0; // start + size - 1
    uint32_t size = 0;
    uint64_t size_bytes = 0; // 2 * size

    void Set(uint32_t start_, uint32_t size_);
};

class T_Controller_memory_Ram
{
  public:
    T_memory_info whole;
    T_memory_info firmware; // RAM.firmware: images in transit
};

class T_Controller_memory_Flash
{
  public:
    T_memory_info whole;
    T_memory_info firmware;      // firmware type 3 (never reported by the controller)
    T_memory_info fpga_firmware; // firmware type 4, the FPGA image
};

class T_Controller_memory
{
  public:
    T_Controller_memory();
    ~T_Controller_memory();
    T_Controller_memory(const T_Controller_memory&) = delete;
    T_Controller_memory& operator=(const T_Controller_memory&) = delete;

    // The 8 words of "Read Controller parameters": RAM, RAM.firmware, flash and
    // flash FPGA-firmware, each as start and size.
    void SetControllerParameters(const uint32_t* words);
    // "Controller memory: copy": RAM to flash, a count of 16-bit words.
    bool Copy(uint32_t ram_address, uint32_t flash_address, uint32_t words);

    std::unique_ptr<T_Controller_memory_Ram> ram;
    std::unique_ptr<T_Controller_memory_Flash> flash;
};

class T_Controller_Ram
{
  public:
    explicit T_Controller_Ram(T_Controller& controller) : controller_(controller) {}

    // A file of any kind, read whole, into RAM at `address`, without the CRC short-cut.
    bool LoadFile(const QString& file_name, uint32_t address);
    bool LoadBuffer(const uint8_t* data, uint32_t address, bool check_crc, uint32_t length);
    // Into the RAM.firmware area, with the CRC short-cut.
    bool LoadFirmware(const uint8_t* data, uint32_t length);
    bool LoadFirmwareFile(const QString& file_name, const PlaneInfo& plane_info, int32_t firmware_type);
    // RAM into `buffer` (may be null) and, when file_name is not empty, into that file.
    bool Read(uint32_t address, uint32_t length, uint8_t* buffer, const QString& file_name);

  private:
    T_Controller& controller_;
};

class T_Controller_Flash
{
  public:
    explicit T_Controller_Flash(T_Controller& controller) : controller_(controller) {}

    bool LoadFirmwareFile(const QString& file_name, const PlaneInfo& plane_info, int32_t firmware_type);
    bool LoadFirmware(const uint8_t* data, uint32_t length, int32_t firmware_type);

  private:
    // Through RAM.firmware and the copy command, unless flash already holds the data.
    bool LoadToFlash(const uint8_t* data, uint32_t flash_address, uint32_t length);
    T_Controller& controller_;
};

class T_Controller_Fpga
{
  public:
    explicit T_Controller_Fpga(T_Controller& controller);
    ~T_Controller_Fpga();
    T_Controller_Fpga(const T_Controller_Fpga&) = delete;
    T_Controller_Fpga& operator=(const T_Controller_Fpga&) = delete;

    bool Reset();
    bool ReloadFromRam();
    bool ReloadFromFlash();
    // The controller's own FPGA image (board type 0, firmware type 4) into flash.
    bool LoadFirmwareToFlash(const QString& file_name);

    std::unique_ptr<T_Controller_Fpga_Test_Io> io;

  private:
    T_Controller& controller_;
};

class T_Controller
{
  public:
    T_Controller();
    ~T_Controller();
    T_Controller(const T_Controller&) = delete;
    T_Controller& operator=(const T_Controller&) = delete;

    std::unique_ptr<T_Controller_Ram> ram;
    std::unique_ptr<T_Controller_Flash> flash;
    std::unique_ptr<T_Controller_memory> memory;
    std::unique_ptr<T_Controller_Fpga> fpga;
};

class T_Project
{
  public:
    T_Project();
    ~T_Project();
    T_Project(const T_Project&) = delete;
    T_Project& operator=(const T_Project&) = delete;

    std::unique_ptr<T_Controller> controller;
};

// The project of the service terminal, created and freed with its main window.
extern T_Project* TerminalProject;

struct CrcComparison {
    bool done = false;  // the controller answered
    bool equal = false; // and its memory holds the same bytes
};

// "Compute crc" over `length` bytes of controller memory at `address`.
bool ComputeCrc(uint32_t crc_type, uint32_t address, uint32_t length, uint32_t init, uint32_t& crc);
// The local CRC (initial value 0xFFFA) of the data against the controller's.
CrcComparison CompareCrc(const uint8_t* data, uint32_t address, uint32_t length);

constexpr uint32_t kCrcType16Bit = 3;
