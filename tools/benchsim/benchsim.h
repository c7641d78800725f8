#pragma once
// A simulated controller: bytes the host writes go in, the reply bytes (with
// the pauses between them) come out. No I/O here, so unit tests drive it
// directly and the pseudo-terminal server only moves bytes and keeps time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// One piece of reply to put on the line after a pause. delayMs counts from the
// end of the previous piece; for the first piece of a feed, from the moment the
// request was complete.
struct SimChunk {
    int delayMs = 0;
    std::vector<uint8_t> bytes;
};

// When a fault strikes. Every trigger counts the replies the simulator owes
// (good frames for a station it answers), each on its own, so faults combine
// predictably: with every = 3 the 3rd, 6th, 9th ... owed reply is hit, until
// count strikes have happened.
struct SimFault {
    static constexpr int kAlways = -1;
    int count = 0;  // strikes left: 0 = off, kAlways = no end
    int every = 1;  // strike on each every-th owed reply (values below 1 act as 1)
    int amount = 0; // bytes or milliseconds, for the faults that take one
    int passed = 0; // owed replies since the last strike (bookkeeping for every)

    // Counts one owed reply; true when this one is hit.
    bool take();
};

// The faults, applied to a reply in the order listed.
struct SimFaults {
    SimFault silent;            // no reply at all
    SimFault badCrc;            // the reply's two CRC bytes inverted
    SimFault shortBy;           // the last `amount` bytes (at least 1) left off
    SimFault burst;             // `amount` garbage bytes (at least 1; 256+ to reach block reads)
    bool burstReplaces = false; //   ... in place of the reply instead of after it
    SimFault noise;             // noiseBytes sent before the reply
    std::vector<uint8_t> noiseBytes{0xFF};
    SimFault firstByteDelayMs; // the first byte held back `amount` ms
    SimFault perByteDelayMs;   // every byte its own chunk, `amount` ms after the previous one
};

// A number as the simulator's options and scripts write it: decimal, or
// hexadecimal after "0x", with an optional leading '-'; the whole text or nothing,
// and nothing outside lowest..highest.
std::optional<long long> ParseSimNumber(std::string_view text, long long lowest = INT64_MIN,
                                        long long highest = INT64_MAX);

// Arms one fault from a text "name[=value][,count=N][,every=K][,first=F]", as the
// command line and scripts give it. Without count the fault strikes on every owed
// reply; first=F makes the F-th owed reply the first one hit (then every K-th).
// Names: silent, badCrc, shortBy=<bytes>, burst=<bytes>, burstReplace=<bytes>,
// noise=<hex bytes, e.g. FF or 0xFFFE>, firstByteDelayMs=<ms>, perByteDelayMs=<ms>,
// and "none" to clear them all. Returns false with a reason when the text is bad.
bool ArmFault(SimFaults& faults, std::string_view text, std::string* error = nullptr);

// Every fault ArmFault knows, one per line with its value and what it does,
// then the options that time it: the text the command line's --help shows.
std::string FaultHelp();

// The controller FPGA's 96-pin IO test: where its result image lies, the
// image that "Test run" leaves there (in the order a memory read gives it
// back) and the run's result code (benchsim_service_io.cpp).
struct SimIoTest {
    static constexpr size_t kImageBytes = 1650;
    static constexpr int kLines = 74;
    static constexpr int kSamples = 165;
    uint32_t imageAddress = 0x90000; // in RAM, clear of RAM.firmware
    std::vector<uint8_t> image = HealthyImage();
    uint32_t runCode = 0;
    int runs = 0;

    // Every line connected: the controller and the board both see a line
    // exactly while it is driven, and the level tests find what they expect.
    static std::vector<uint8_t> HealthyImage();
    // Line `line` (0..73) at sample `sample` (0..164) of an image.
    static void SetSample(std::vector<uint8_t>& image, int line, int sample, bool high);
    static bool Sample(const std::vector<uint8_t>& image, int line, int sample);
};

// The service terminal's side of the controller: the synchronized flag, the
// memory map it reports, the remote boards' ROMs and stamps, and scripted
// results for the commands it only acknowledges.
struct SimServiceResult {
    std::vector<uint32_t> words; // result words from index 0; missing ones are 0
    uint16_t status = 0;
};

struct SimBoard {
    std::vector<uint8_t> rom; // configuration ROM, grown as it is written
    uint32_t stamp = 0, serial = 0, reserve = 0;
    uint32_t romProtocol = 0; // "Get rom protocol type"
};

// The controller's ring of firmware error messages (group 11): slots of
// messageWords 16-bit words from base on, the waiting messages oldest first.
struct SimErrorRing {
    struct Message {
        std::string text;
        uint32_t count = 1;
    };
    uint32_t capacity = 32;
    uint32_t oldest = 0;
    uint32_t messageWords = 32;
    uint32_t base = 0x90000;
    std::deque<Message> waiting;
};

struct SimService {
    // Cleared at start: a command that needs synchronized data gets status 53
    // until "Set Data Synchronized" (8, 2) has run.
    bool synchronized = false;
    // "Read Controller parameters": RAM, RAM.firmware, flash, flash FPGA firmware,
    // each start and size in 16-bit words.
    uint32_t memoryMap[8] = {0x80000, 0x80000, 0xA0000, 0x30000, 0x300000, 0x100000, 0x3A0000, 0x20000};
    // "Read Project parameters" word 0: Tk 0, In 0, Out 0, Adc 0, speed sensor 0.
    uint32_t boardMask = (1u << 0) | (1u << 8) | (1u << 12) | (1u << 16) | (1u << 27);
    uint32_t estop0 = 0, assertUse = 0, continueOnError = 0;
    std::map<std::pair<int32_t, int32_t>, SimBoard> boards; // by (type, index)
    // Takes the place of the built-in behaviour of its (group, command).
    std::map<std::pair<uint8_t, uint8_t>, SimServiceResult> scripted;
    SimIoTest ioTest;
    SimErrorRing errorRing;
    // Every service command served, in order, as (group, command).
    std::vector<std::pair<uint8_t, uint8_t>> served;
};

// Arms a scripted result from "G,C=w0,w1,...[/status]" (numbers in decimal or 0x hex).
bool ScriptServiceResult(SimService& service, std::string_view text, std::string* error = nullptr);

// The resident BIOS of the processor module: its SEEPROM, the remote boards'
// configuration EEPROMs, and results scripted per function number.
struct SimBiosCall {
    uint8_t func = 0, value = 0;
    uint32_t p1 = 0, p2 = 0, p3 = 0;
};

struct SimBios {
    std::vector<uint8_t> seeprom;                         // grown as written; unwritten bytes read 0xFF
    std::map<uint8_t, std::vector<uint8_t>> remoteEeprom; // by device address, likewise
    std::map<uint8_t, std::array<int32_t, 3>> scripted;   // R1..R3 in place of the built-in ones
    std::vector<SimBiosCall> calls;                       // every function served, in order
};

// Arms scripted results from "F=R1,R2,R3" (decimal or 0x hex, R2 and R3 may be left off).
bool ScriptBiosResult(SimBios& bios, std::string_view text, std::string* error = nullptr);

// The DSP's boot ROM: no frames; it locks onto the rate from an 'A' and then
// echoes every byte it takes in. While it is on, feed() is the boot ROM, and
// requests() holds the image bytes taken in (one entry per feed).
struct SimBootRom {
    bool enabled = false;
    int echoFromAttempt = 1; // the first 'A' answered (from 1); earlier ones go unanswered
    long corruptByte = -1;   // the echo of this image byte (from 0) comes back inverted
    int rate = 19200;        // bytes at any other known line rate are noise to it
    // State.
    int attempts = 0;
    bool locked = false;
    size_t received = 0;
};

class BenchSim
{
  public:
    BenchSim();

    // Bytes the host wrote; returns what to send back, possibly nothing.
    std::vector<SimChunk> feed(const uint8_t* data, size_t n);

    uint32_t word(uint32_t adr) const;
    void setWord(uint32_t adr, uint32_t value);

    // -1 answers every station address; otherwise only frames for adr are answered.
    void setStation(int adr) { station_ = adr; }
    int station() const { return station_; }

    SimFaults& faults() { return faults_; }

    // Controller memory of 16-bit words. ':' then '3' store each byte pair as
    // one word, the first byte as the high byte, and '4' gives the bytes back
    // in the order they were loaded, so a dump of a loaded image equals its
    // file. '8' on loaded memory reads the word zero-extended; a word that '9'
    // stored stays 32-bit until memory is loaded over it. Never-written
    // memory reads 0.
    uint16_t memWord(uint32_t adr) const;
    void setMemWord(uint32_t adr, uint16_t value);
    std::vector<uint8_t> memBytes(uint32_t adr, size_t n) const;
    void storeMemBytes(uint32_t adr, const uint8_t* data, size_t n);

    SimService& service() { return service_; }
    const SimService& service() const { return service_; }

    // Every well-formed frame received (CRC right, known command), for any
    // station, without the trailing 0x00. Bytes dropped while resynchronising
    // are not frames and do not appear.
    const std::vector<std::vector<uint8_t>>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }

  private:
    // A handler appends the reply bytes between the header and the CRC and
    // returns whether the command is answered at all.
    using Handler = bool (BenchSim::*)(const uint8_t* frame, std::vector<uint8_t>& payload);
    using LengthFn = size_t (BenchSim::*)() const;
    // One row per request form. A code may have several rows (a stand's 'C'
    // comes in two lengths); the row whose CRC holds is the one served.
    struct Command {
        uint8_t code;
        size_t requestLen; // whole frame, CRC included, trailing 0x00 not; 0: ask lengthOf
        Handler handler;
        LengthFn lengthOf = nullptr; // for frames whose length the state decides ('3' after ':')
    };
    static const std::vector<Command>& commandTable();
    size_t requestLength(const Command& cmd) const
    {
        return cmd.requestLen ? cmd.requestLen : (this->*cmd.lengthOf)();
    }

    bool readWord(const uint8_t* frame, std::vector<uint8_t>& payload);
    bool writeWord(const uint8_t* frame, std::vector<uint8_t>& payload);

    // Memory transfers and the service frames (benchsim_service.cpp).
    bool readMemory(const uint8_t* frame, std::vector<uint8_t>& payload);  // '4'
    bool prepareLoad(const uint8_t* frame, std::vector<uint8_t>& payload); // ':'
    bool loadData(const uint8_t* frame, std::vector<uint8_t>& payload);    // '3'
    size_t loadDataLength() const;
    bool serviceFrame(const uint8_t* frame, std::vector<uint8_t>& payload); // '(' ')' '*' '+' ','
    uint16_t runServiceCommand(uint8_t group, uint8_t command, const uint32_t* args, uint32_t* results);
    uint16_t ioTestCommand(uint8_t command, uint32_t* results); // group 13 (benchsim_service_io.cpp)
    uint16_t errorRingCommand(uint8_t command, const uint32_t* args,
                              uint32_t* results); // group 11 (benchsim_service_boards.cpp)

    enum class Candidate { Incomplete, Invalid, Good };
    Candidate candidateAt(size_t pos, const Command** cmd, size_t* len) const;
    static constexpr size_t kLongFrame = 64;
    void serve(const uint8_t* frame, const Command& cmd, std::vector<SimChunk>& out);
    void shapeReply(std::vector<uint8_t> reply, std::vector<SimChunk>& out);

    std::vector<uint8_t> rx_;
    bool trailerDue_ = false; // a frame ended the input; its 0x00 is still to come
    int station_ = -1;
    std::map<uint32_t, uint32_t> words_;
    std::unordered_map<uint32_t, uint16_t> mem_;
    bool loadPending_ = false; // a ':' announced the next '3'
    uint32_t loadAddress_ = 0, loadLength_ = 0;
    SimService service_;
    SimFaults faults_;
    std::vector<std::vector<uint8_t>> requests_;

    // ---- Test stands: requests 'A' (28 bytes), 'B' (20) and 'C' (12 or 44),
    // answered by a script that moves with every reply (benchsim_stands.cpp).
  public:
    // Stand replies served so far; the n-th reply (from 1) shows step n.
    uint32_t standReplies() const { return standReplies_; }
    // Status word k (from 3 on; words 1 and 2 echo the request's command
    // words) and value j (except 1 and 4, which echo the frequency reference
    // and the torque value) at step n.
    static uint16_t StandStatusScript(int k, uint32_t n);
    static int16_t StandValueScript(int j, uint32_t n);

  private:
    bool standA(const uint8_t* frame, std::vector<uint8_t>& payload);
    bool standB(const uint8_t* frame, std::vector<uint8_t>& payload);
    bool standC(const uint8_t* frame, std::vector<uint8_t>& payload);
    bool standAps(const uint8_t* frame, std::vector<uint8_t>& payload);
    void standReply(const uint8_t* frame, int commandWordsAt, int statusWords, int values,
                    std::vector<uint8_t>& payload);
    uint32_t standReplies_ = 0;

    // ---- The configurable panel: its request 'A' (slot 0) or 'B' (the other
    // slots) carries the analog and digital output words its project file
    // counts, so the lengths come from the panel set here; off until a test
    // or the command line describes one (benchsim_panel.cpp).
  public:
    struct SimPanel {
        bool enabled = false;
        int lights = 1, analogIn = 1, analogOut = 1, checkBoxOut = 1;
        // The input words of the next reply: digital words, then analog values.
        std::vector<uint16_t> digitalIn, analogInWords;
        uint32_t replies = 0;
    };
    SimPanel& panel() { return panel_; }

  private:
    bool panelFrame(const uint8_t* frame, std::vector<uint8_t>& payload);
    size_t panelRequestLength() const;
    SimPanel panel_;

    // ---- Maintenance tools of the main window: '7' copies RAM into flash,
    // '5' starts a program, '<' runs a BIOS service function, and the DSP's
    // serial boot ROM (benchsim_maintenance.cpp). Flash is more of the same
    // word memory, at its own addresses.
  public:
    SimBios& bios() { return bios_; }
    SimBootRom& bootRom() { return boot_; }
    // The rate the host has set on the line; the boot ROM only understands its own.
    void setLineRate(int baud) { lineRate_ = baud; }
    // The addresses '5' was sent to, in order.
    const std::vector<uint32_t>& starts() const { return starts_; }

  private:
    bool flashCopy(const uint8_t* frame, std::vector<uint8_t>& payload);    // '7'
    bool startProgram(const uint8_t* frame, std::vector<uint8_t>& payload); // '5'
    bool biosFunction(const uint8_t* frame, std::vector<uint8_t>& payload); // '<'
    std::vector<SimChunk> feedBootRom(const uint8_t* data, size_t n);
    SimBios bios_;
    SimBootRom boot_;
    int lineRate_ = 0;
    std::vector<uint32_t> starts_;
};
