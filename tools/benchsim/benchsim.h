#pragma once
// A simulated controller: bytes the host writes go in, the reply bytes (with
// the pauses between them) come out. No I/O here, so unit tests drive it
// directly and the pseudo-terminal server only moves bytes and keeps time.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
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
    int count = 0;   // strikes left: 0 = off, kAlways = no end
    int every = 1;   // strike on each every-th owed reply (values below 1 act as 1)
    int amount = 0;  // bytes or milliseconds, for the faults that take one
    int passed = 0;  // owed replies since the last strike (bookkeeping for every)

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
    SimFault firstByteDelayMs;  // the first byte held back `amount` ms
    SimFault perByteDelayMs;    // every byte its own chunk, `amount` ms after the previous one
};

// Arms one fault from a text "name[=value][,count=N][,every=K]", as the command
// line and scripts give it. Without count the fault strikes on every owed reply.
// Names: silent, badCrc, shortBy=<bytes>, burst=<bytes>, burstReplace=<bytes>,
// noise=<hex bytes, e.g. FF or 0xFFFE>, firstByteDelayMs=<ms>, perByteDelayMs=<ms>,
// and "none" to clear them all. Returns false with a reason when the text is bad.
bool ArmFault(SimFaults& faults, std::string_view text, std::string* error = nullptr);

class BenchSim {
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
        size_t requestLen;  // whole frame, CRC included, trailing 0x00 not; 0: ask lengthOf
        Handler handler;
        LengthFn lengthOf = nullptr;  // for frames whose length the state decides ('3' after ':')
    };
    static const std::vector<Command>& commandTable();
    size_t requestLength(const Command& cmd) const { return cmd.requestLen ? cmd.requestLen : (this->*cmd.lengthOf)(); }

    bool readWord(const uint8_t* frame, std::vector<uint8_t>& payload);
    bool writeWord(const uint8_t* frame, std::vector<uint8_t>& payload);

    enum class Candidate { Incomplete, Invalid, Good };
    Candidate candidateAt(size_t pos, const Command** cmd, size_t* len) const;
    static constexpr size_t kLongFrame = 64;
    void serve(const uint8_t* frame, const Command& cmd, std::vector<SimChunk>& out);
    void shapeReply(std::vector<uint8_t> reply, std::vector<SimChunk>& out);

    std::vector<uint8_t> rx_;
    bool trailerDue_ = false;  // a frame ended the input; its 0x00 is still to come
    int station_ = -1;
    std::map<uint32_t, uint32_t> words_;
    SimFaults faults_;
    std::vector<std::vector<uint8_t>> requests_;
};
