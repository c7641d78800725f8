// benchsim: a simulated controller on a pseudo-terminal. Prints the device to
// open (one line on stdout), optionally maps a COM number to it in a port
// catalogue, then answers the host until SIGTERM/SIGINT (or stdin EOF with
// --stdin-control).
#include "benchsim.h"
#include "platform/app_error.h"
#include "platform/ini_file.h"
#include "platform/serial_termios2.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace
{

using SteadyClock = std::chrono::steady_clock;

// What the command line asks for, gathered before any simulator exists. The -1 defaults lie
// outside the range their options accept, so they mark an option that was not given; the long long
// fields leave room for that beside a full 32-bit value.
struct Options {
    std::string comIni;
    int com = 0;
    int station = -1;
    bool silent = false;
    bool stdinControl = false;
    // Kept as text and applied to the real simulator in main; the option's parser has already
    // tried each one on a throwaway object.
    std::vector<std::string> faults;
    std::vector<std::pair<uint32_t, uint32_t>> words;
    std::string requestLog;
    // The service protocol's scripted parts.
    std::vector<std::string> serviceResults;
    long long boardMask = -1;
    std::vector<uint32_t> memoryMap;
    // The maintenance tools' parts.
    std::vector<std::string> biosResults;
    std::vector<std::pair<uint32_t, std::string>> memFiles;
    bool bootRom = false;
    int bootEchoFrom = 1;
    long bootCorrupt = -1;
    // The service main window's and the 96-pin test's parts.
    std::string ioImage;
    long long ioRunCode = -1;
    long long ioAddress = -1;
    std::vector<std::pair<std::pair<int32_t, int32_t>, uint32_t>> romProtocols;
};

// One row of the option table, which drives both the parser and the usage text. apply stores the
// value in Options, or fills the error string and returns false; a flag gets an empty value.
struct OptionDef {
    std::string_view name;
    bool takesValue;
    std::string_view help;
    std::function<bool(Options&, std::string_view, std::string&)> apply;
};

// Built on the first call and kept for the life of the process, so parseOptions can hold a pointer
// to a row.
const std::vector<OptionDef>& optionDefs()
{
    static const std::vector<OptionDef> defs = {
        {"--com-ini", true, "<file>  port catalogue to write COM<N>=<device> into ([Ports])",
         [](Options& o, std::string_view v, std::string&) {
             o.comIni = std::string(v);
             return true;
         }},
        {"--com", true, "<N>  the COM number for --com-ini",
         [](Options& o, std::string_view v, std::string& err) {
             // Starts at 1 because 0 in Options means no number was given, which parseOptions
             // checks for.
             const auto n = ParseSimNumber(v, 1, 9999);
             if (!n) {
                 err = "--com needs a number from 1";
                 return false;
             }
             o.com = int(*n);
             return true;
         }},
        {"--station", true, "<N>  answer only this station address (0..255)",
         [](Options& o, std::string_view v, std::string& err) {
             const auto n = ParseSimNumber(v, 0, 255);
             if (!n) {
                 err = "--station needs 0..255";
                 return false;
             }
             o.station = int(*n);
             return true;
         }},
        {"--silent", false, "  never answer",
         [](Options& o, std::string_view, std::string&) {
             o.silent = true;
             return true;
         }},
        {"--fault", true,
         "<name[=value][,count=N][,every=K][,first=F]>  fault from the start (repeatable; below)",
         [](Options& o, std::string_view v, std::string& err) {
             // Arming a probe checks the text while a message can still name the problem; only the
             // text is kept, and main arms the real faults from it.
             SimFaults probe;
             if (!ArmFault(probe, v, &err))
                 return false;
             o.faults.emplace_back(v);
             return true;
         }},
        {"--word", true, "<ADR=VALUE>  preset a word (0x for hex; repeatable)",
         [](Options& o, std::string_view v, std::string& err) {
             // Splits at the first equals sign. Without one both numbers stay empty, so a single
             // check covers a wrong shape and a bad number.
             const size_t eq = v.find('=');
             const auto adr =
                 eq == std::string_view::npos ? std::nullopt : ParseSimNumber(v.substr(0, eq), 0, 0xFFFFFFFF);
             const auto value = eq == std::string_view::npos
                                    ? std::nullopt
                                    : ParseSimNumber(v.substr(eq + 1), 0, 0xFFFFFFFF);
             if (!adr || !value) {
                 err = "--word needs ADR=VALUE, 32-bit each";
                 return false;
             }
             o.words.emplace_back(uint32_t(*adr), uint32_t(*value));
             return true;
         }},
        {"--request-log", true, "<file>  append each received frame as a line of hex bytes",
         [](Options& o, std::string_view v, std::string&) {
             o.requestLog = std::string(v);
             return true;
         }},
        {"--service-result", true,
         "<G,C=w0,w1,...[/status]>  scripted result of a service command (repeatable)",
         [](Options& o, std::string_view v, std::string& err) {
             // Same pattern as --fault: a trial run on a local object, then the text is stored for
             // main.
             SimService probe;
             if (!ScriptServiceResult(probe, v, &err))
                 return false;
             o.serviceResults.emplace_back(v);
             return true;
         }},
        {"--board-mask", true, "<N>  the remote boards present (word 0 of \"Read Project parameters\")",
         [](Options& o, std::string_view v, std::string& err) {
             const auto n = ParseSimNumber(v, 0, 0xFFFFFFFF);
             if (!n) {
                 err = "--board-mask needs a 32-bit number";
                 return false;
             }
             o.boardMask = *n;
             return true;
         }},
        {"--memory-map", true,
         "<w0,...,w7>  RAM, RAM.firmware, flash, flash FPGA firmware: start,size each (words)",
         [](Options& o, std::string_view v, std::string& err) {
             // A repeated option replaces the earlier map instead of adding to it.
             o.memoryMap.clear();
             while (!v.empty()) {
                 const size_t comma = v.find(',');
                 const auto n = ParseSimNumber(v.substr(0, comma), 0, 0xFFFFFFFF);
                 // Leaving the loop here keeps the bad piece in v, and the check below then
                 // refuses the list even if eight numbers were already read.
                 if (!n)
                     break;
                 o.memoryMap.push_back(uint32_t(*n));
                 v = comma == std::string_view::npos ? std::string_view{} : v.substr(comma + 1);
             }
             // Exactly eight, because main copies the whole vector into the service's map without
             // a further check.
             if (o.memoryMap.size() != 8 || !v.empty()) {
                 err = "--memory-map needs eight 32-bit numbers";
                 return false;
             }
             return true;
         }},
        {"--bios-result", true, "<F=R1,R2,R3>  results of BIOS service function F (repeatable)",
         [](Options& o, std::string_view v, std::string& err) {
             SimBios probe;
             if (!ScriptBiosResult(probe, v, &err))
                 return false;
             o.biosResults.emplace_back(v);
             return true;
         }},
        {"--mem-file", true,
         "<ADR=FILE>  load a file into memory at word ADR, as ':' and '3' would (repeatable)",
         [](Options& o, std::string_view v, std::string& err) {
             const size_t eq = v.find('=');
             const auto adr =
                 eq == std::string_view::npos ? std::nullopt : ParseSimNumber(v.substr(0, eq), 0, 0xFFFFFFFF);
             // The second test refuses an empty file name. It is reached only when adr has a
             // value, which implies that an equals sign was found. The file itself is opened
             // later, in main.
             if (!adr || eq + 1 == v.size()) {
                 err = "--mem-file needs ADR=FILE";
                 return false;
             }
             o.memFiles.emplace_back(uint32_t(*adr), std::string(v.substr(eq + 1)));
             return true;
         }},
        {"--boot-rom", false, "  be the DSP's serial boot ROM: echo the autobaud 'A' and every image byte",
         [](Options& o, std::string_view, std::string&) {
             o.bootRom = true;
             return true;
         }},
        {"--boot-echo-from", true, "<N>  answer the autobaud 'A' from the N-th attempt on",
         [](Options& o, std::string_view v, std::string& err) {
             const auto n = ParseSimNumber(v, 1, 1000);
             if (!n) {
                 err = "--boot-echo-from needs 1..1000";
                 return false;
             }
             o.bootEchoFrom = int(*n);
             return true;
         }},
        {"--boot-corrupt", true, "<K>  echo image byte K (from 0) inverted",
         [](Options& o, std::string_view v, std::string& err) {
             // Index 0 is a valid byte, which is why the default for no corruption is -1.
             const auto n = ParseSimNumber(v, 0, 0x7FFFFFFF);
             if (!n) {
                 err = "--boot-corrupt needs a byte index";
                 return false;
             }
             o.bootCorrupt = long(*n);
             return true;
         }},
        {"--io-image", true,
         "<file>  the 96-pin test's result image (1650 bytes, as a memory read returns them)",
         [](Options& o, std::string_view v, std::string&) {
             o.ioImage = std::string(v);
             return true;
         }},
        {"--io-run-code", true, "<N>  the 96-pin test's result code (65535: the board did not answer)",
         [](Options& o, std::string_view v, std::string& err) {
             const auto n = ParseSimNumber(v, 0, 0xFFFFFFFF);
             if (!n) {
                 err = "--io-run-code needs a 32-bit number";
                 return false;
             }
             // Stored in 64 bits, so even 0xFFFFFFFF stays positive and passes main's test for a
             // given value.
             o.ioRunCode = *n;
             return true;
         }},
        {"--io-address", true, "<ADR>  word address of the 96-pin test's result image",
         [](Options& o, std::string_view v, std::string& err) {
             const auto n = ParseSimNumber(v, 0, 0xFFFFFFFF);
             if (!n) {
                 err = "--io-address needs a 32-bit number";
                 return false;
             }
             o.ioAddress = *n;
             return true;
         }},
        {"--rom-protocol", true, "<T,I=P>  ROM protocol type of remote board type T, index I (repeatable)",
         [](Options& o, std::string_view v, std::string& err) {
             const size_t comma = v.find(','), eq = v.find('=');
             const bool shaped =
                 comma != std::string_view::npos && eq != std::string_view::npos && eq > comma;
             const auto t = shaped ? ParseSimNumber(v.substr(0, comma), 0, 255) : std::nullopt;
             const auto i =
                 shaped ? ParseSimNumber(v.substr(comma + 1, eq - comma - 1), 0, 255) : std::nullopt;
             const auto p = shaped ? ParseSimNumber(v.substr(eq + 1), 0, 255) : std::nullopt;
             if (!t || !i || !p) {
                 err = "--rom-protocol needs T,I=P";
                 return false;
             }
             o.romProtocols.push_back({{int32_t(*t), int32_t(*i)}, uint32_t(*p)});
             return true;
         }},
        {"--stdin-control", false, "  also stop when stdin reaches EOF",
         [](Options& o, std::string_view, std::string&) {
             o.stdinControl = true;
             return true;
         }},
    };
    return defs;
}

// Goes to stdout when help was asked for and to stderr after a bad command line, so an error does
// not mix with output a caller reads.
void printUsage(std::FILE* to)
{
    std::fprintf(to, "usage: benchsim [options]\n");
    // The names and help texts are string views, so they are printed by length. Each help text
    // brings its own value placeholder; those of the flags begin with spaces instead.
    for (const auto& d : optionDefs())
        std::fprintf(to, "  %.*s %.*s\n", int(d.name.size()), d.name.data(), int(d.help.size()),
                     d.help.data());
    std::fprintf(to, "\n%s", FaultHelp().c_str());
}

// Fills Options from the command line, accepting both "--com 3" and "--com=3". It stops at the
// first error after printing a message, and main adds the usage text. Options applied before the
// error stay in o, which the caller then discards.
bool parseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            std::exit(0);
        }
        std::string_view inlineValue;
        bool hasInline = false;
        // Only the first equals sign separates name and value, so "--word=0x10=5" gives --word the
        // value "0x10=5".
        if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasInline = true;
        }
        const OptionDef* def = nullptr;
        // Names must match in full; abbreviations are not recognised.
        for (const auto& d : optionDefs())
            if (d.name == arg)
                def = &d;
        if (!def) {
            std::fprintf(stderr, "benchsim: unknown option %s\n", argv[i]);
            return false;
        }
        std::string_view value;
        if (def->takesValue) {
            // An inline value counts even when empty. Otherwise the next argument is taken as it
            // stands, even if it begins with dashes.
            if (hasInline)
                value = inlineValue;
            else if (i + 1 < argc)
                value = argv[++i];
            else {
                std::fprintf(stderr, "benchsim: %s needs a value\n", argv[i]);
                return false;
            }
        } else if (hasInline) {
            std::fprintf(stderr, "benchsim: %.*s takes no value\n", int(arg.size()), arg.data());
            return false;
        }
        std::string err;
        if (!def->apply(o, value, err)) {
            std::fprintf(stderr, "benchsim: %s\n", err.c_str());
            return false;
        }
    }
    // Checked after the loop so that the two options can come in either order. A --com without
    // --com-ini is accepted and has no effect.
    if (!o.comIni.empty() && o.com == 0) {
        std::fprintf(stderr, "benchsim: --com-ini needs --com\n");
        return false;
    }
    return true;
}

// Stores the device path under the key COM<N> in the [Ports] section. A failure is reported here
// and returned as false, so that main can end with code 1 rather than let the exception escape.
bool writeCatalogue(const std::string& path, int com, const std::string& device)
{
    // The program's own ini class, so the catalogue is written exactly as the program reads it.
    try {
        TIniFile ini(QString::fromLocal8Bit(path.c_str()));
        ini.writeString(QStringLiteral("Ports"), QStringLiteral("COM%1").arg(com),
                        QString::fromLocal8Bit(device.c_str()));
    } catch (const AppError& e) {
        std::fprintf(stderr, "benchsim: cannot write %s: %s\n", path.c_str(), e.what());
        return false;
    }
    return true;
}

// Sleeps by polling no descriptors. The result is ignored, so an interruption merely shortens the
// pause.
void pauseMs(int ms)
{
    ::poll(nullptr, 0, ms);
}

// Connects the simulator to the pseudo-terminal in one thread. Bytes from the host go through
// feed(), and the reply chunks wait in pending_ until each falls due; run() sleeps in poll() until
// there is input, a chunk to send or a reason to stop. open() must succeed before run(). The
// simulator and the log file belong to the caller and must outlive the server.
class PtyServer
{
  public:
    PtyServer(BenchSim& sim, std::FILE* requestLog) : sim_(sim), requestLog_(requestLog) {}
    // Descriptors that were not opened are still -1, so this also cleans up after an open() that
    // failed halfway.
    ~PtyServer()
    {
        for (int fd : {master_, slaveHold_, signals_})
            if (fd >= 0)
                ::close(fd);
    }

    // Creates the terminal pair and the signal descriptor, and returns the slave's path for the
    // host to open. On failure it prints the reason and returns false.
    bool open(std::string& device)
    {
        // O_NOCTTY keeps the new terminal from becoming our controlling terminal. The slave can be
        // opened only after grantpt and unlockpt have succeeded, so their order matters.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            std::fprintf(stderr, "benchsim: no pseudo-terminal: %s\n", std::strerror(errno));
            return false;
        }
        char name[256] = {};
        if (::ptsname_r(master_, name, sizeof name) != 0) {
            std::fprintf(stderr, "benchsim: ptsname: %s\n", std::strerror(errno));
            return false;
        }
        device = name;
        // Held for our whole life: with no slave open the master reads EIO and
        // the line would hang up each time the host closes its port.
        slaveHold_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (slaveHold_ < 0) {
            std::fprintf(stderr, "benchsim: cannot open %s: %s\n", name, std::strerror(errno));
            return false;
        }
        // Raw, above all without echo: an echoing line would feed our own
        // replies back to us as requests.
        termios tio{};
        if (::tcgetattr(slaveHold_, &tio) == 0) {
            ::cfmakeraw(&tio);
            // CLOCAL ignores the modem control lines and CREAD enables reception.
            tio.c_cflag |= CLOCAL | CREAD;
            ::tcsetattr(slaveHold_, TCSANOW, &tio);
        }
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

        // These signals are blocked for normal delivery and read through the descriptor instead,
        // so a stop request wakes poll() and is handled between two steps of the loop, not in the
        // middle of one.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGHUP);
        ::sigprocmask(SIG_BLOCK, &set, nullptr);
        signals_ = ::signalfd(-1, &set, SFD_CLOEXEC);
        if (signals_ < 0) {
            std::fprintf(stderr, "benchsim: signalfd: %s\n", std::strerror(errno));
            return false;
        }
        // Writing to a pipe whose reader has gone then returns an error instead of ending the
        // process.
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }

    // Runs until a stop signal or, with stdinControl, the end of stdin. Replies still waiting at
    // that moment are not sent.
    void run(bool stdinControl)
    {
        bool watchStdin = stdinControl;
        for (;;) {
            pollfd fds[3] = {};
            // Room for writing is watched only after a write came up short. The master is writable
            // most of the time, so asking for it always would make poll() return at once and keep
            // the loop busy.
            fds[0] = {master_, short(POLLIN | (writeBlocked_ ? POLLOUT : 0)), 0};
            fds[1] = {signals_, POLLIN, 0};
            // poll() skips a negative descriptor and leaves its revents at 0, so the slot can stay
            // in the array when stdin is not watched.
            fds[2] = {watchStdin ? STDIN_FILENO : -1, POLLIN, 0};
            // After a failed poll the revents are still 0 from the initialiser, so the pass goes
            // straight on to writeDue(). The pause keeps a lasting error from turning into a busy
            // loop.
            if (::poll(fds, 3, waitMs()) < 0 && errno != EINTR)
                pauseMs(10);

            if (fds[1].revents & POLLIN)
                return;
            if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buf[256];
                const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
                // Lines are not commands (yet); only the end of stdin matters.
                if (n == 0)
                    return;
                // A stdin that cannot be read is no longer watched, since poll() would report it
                // again on every pass; the server itself carries on.
                if (n < 0 && errno != EINTR && errno != EAGAIN)
                    watchStdin = false;
            }
            // Input comes before the hang-up test, so bytes the host sent just before closing are
            // still read.
            if (fds[0].revents & POLLIN)
                readMaster();
            else if (fds[0].revents & (POLLHUP | POLLERR))
                pauseMs(20); // nobody on the slave side for a moment; don't spin on it
            // Done on every pass, because a chunk can fall due through the timeout alone as well
            // as through a request just read.
            writeDue();
        }
    }

  private:
    // One reply chunk and its timing. due holds a time only once scheduled is true, and notBefore
    // counts only for an anchored chunk.
    struct Pending {
        std::vector<uint8_t> bytes;
        // Bytes the line has already taken; a partial write resumes from here.
        size_t sent = 0;
        int delayMs = 0;
        bool anchored = false; // first chunk of a feed: timed from the request
        SteadyClock::time_point notBefore{};
        bool scheduled = false;
        SteadyClock::time_point due{};
    };

    // Takes one read of up to 4096 bytes, feeds it to the simulator and queues the reply chunks.
    // Anything beyond that stays in the terminal, and poll() reports it on the next pass.
    void readMaster()
    {
        uint8_t buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n < 0) {
            // EIO while the host closes and reopens the slave: wait and retry.
            if (errno == EIO)
                pauseMs(20);
            return;
        }
        if (n == 0)
            return;
        // Taken before the simulator works on the bytes, so its computing time counts as part of
        // the reply delay and does not add to it.
        const auto now = SteadyClock::now();
        // Asked anew for every read, because the host may change the speed while the port is open.
        sim_.setLineRate(serial_line::currentRate(master_));
        auto chunks = sim_.feed(buf, size_t(n));
        logRequests();
        for (size_t i = 0; i < chunks.size(); ++i) {
            Pending p;
            p.bytes = std::move(chunks[i].bytes);
            p.delayMs = chunks[i].delayMs;
            // Only the first chunk is timed from the request. The later ones follow the end of the
            // chunk before them, which is not known yet.
            p.anchored = i == 0;
            p.notBefore = now + std::chrono::milliseconds(p.delayMs);
            pending_.push_back(std::move(p));
        }
    }

    // Writes each request as one line such as "01 03 FF" and flushes, so a reader of the file sees
    // it without waiting for the exit. The simulator's list is emptied even without a log;
    // otherwise it would grow, and with one its frames would be logged again.
    void logRequests()
    {
        if (requestLog_) {
            for (const auto& frame : sim_.requests()) {
                for (size_t i = 0; i < frame.size(); ++i)
                    std::fprintf(requestLog_, i ? " %02X" : "%02X", frame[i]);
                std::fputc('\n', requestLog_);
            }
            std::fflush(requestLog_);
        }
        sim_.clearRequests();
    }

    // Fixes the due time once. It must be called only for the chunk at the front, when lastEnd_ is
    // settled. A first chunk with a 20 ms delay goes 20 ms after its request, or at 35 ms if the
    // previous reply ended only then; a following chunk with 5 ms goes 5 ms after the one before
    // it.
    void schedule(Pending& p)
    {
        if (p.scheduled)
            return;
        p.due =
            p.anchored ? std::max(p.notBefore, lastEnd_) : lastEnd_ + std::chrono::milliseconds(p.delayMs);
        p.scheduled = true;
    }

    // How long poll() may sleep. While a write is blocked the due time does not matter, as POLLOUT
    // wakes the loop when there is room.
    int waitMs()
    {
        // Bounded even when idle, so a lost wake-up can never stall us for long.
        constexpr int kIdleMs = 1000;
        if (pending_.empty() || writeBlocked_)
            return kIdleMs;
        schedule(pending_.front());
        const auto left = pending_.front().due - SteadyClock::now();
        if (left <= SteadyClock::duration::zero())
            return 0;
        // Rounded up: 0.4 ms cut down to 0 would make poll() return at once, again and again,
        // until the chunk is due. A wait longer than a second is split, and the rest is worked out
        // on the next pass.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return int(std::min<long long>(ms, kIdleMs));
    }

    // Sends chunks strictly in order and stops at the first that is not due or not taken whole.
    // The blocked flag is cleared first, so every pass tries again and sets it only if the line is
    // still full.
    void writeDue()
    {
        writeBlocked_ = false;
        while (!pending_.empty()) {
            Pending& p = pending_.front();
            schedule(p);
            if (SteadyClock::now() < p.due)
                return;
            const ssize_t n = ::write(master_, p.bytes.data() + p.sent, p.bytes.size() - p.sent);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    // An interrupted write is treated like a full line: the chunk stays at the
                    // front and goes on from sent.
                    writeBlocked_ = true;
                    return;
                }
                // The line is gone under us; this reply has no one to go to.
                pending_.pop_front();
                continue;
            }
            p.sent += size_t(n);
            if (p.sent < p.bytes.size()) {
                writeBlocked_ = true;
                return;
            }
            // The next chunk's delay counts from here, when the terminal took the last byte. A
            // chunk dropped after an error leaves this time unchanged.
            lastEnd_ = SteadyClock::now();
            pending_.pop_front();
        }
    }

    BenchSim& sim_;
    std::FILE* requestLog_;
    int master_ = -1;
    int slaveHold_ = -1;
    int signals_ = -1;
    std::deque<Pending> pending_;
    bool writeBlocked_ = false;
    // Starts at the clock's zero, so the first reply is held back only by its own delay.
    SteadyClock::time_point lastEnd_{};
};

} // namespace

// Sets up the simulator completely before the terminal exists, so the first request already meets
// every preset. Returns 2 for a bad command line, 1 when a file or the terminal cannot be opened,
// and 0 after a normal stop.
int main(int argc, char** argv)
{
    Options opt;
    if (!parseOptions(argc, argv, opt)) {
        printUsage(stderr);
        return 2;
    }

    BenchSim sim;
    sim.setStation(opt.station);
    for (const auto& [adr, value] : opt.words)
        sim.setWord(adr, value);
    // The results here and in the other scripting loops need no check, because the same function
    // accepted the same text during parsing.
    for (const auto& f : opt.faults)
        ArmFault(sim.faults(), f);
    for (const auto& r : opt.serviceResults)
        ScriptServiceResult(sim.service(), r);
    if (opt.boardMask >= 0)
        sim.service().boardMask = uint32_t(opt.boardMask);
    if (!opt.memoryMap.empty())
        std::copy(opt.memoryMap.begin(), opt.memoryMap.end(), sim.service().memoryMap);
    // Set after the --fault loop, so it replaces whatever those options left in this field.
    if (opt.silent)
        sim.faults().silent = {.count = SimFault::kAlways};
    for (const auto& r : opt.biosResults)
        ScriptBiosResult(sim.bios(), r);
    for (const auto& [adr, path] : opt.memFiles) {
        QFile f(QString::fromLocal8Bit(path.c_str()));
        // An unreadable file ends the program here, before the device line is printed, so the
        // caller does not wait on a half-loaded simulator.
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "benchsim: cannot read %s\n", path.c_str());
            return 1;
        }
        const QByteArray bytes = f.readAll();
        sim.storeMemBytes(adr, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    }
    if (!opt.ioImage.empty()) {
        QFile f(QString::fromLocal8Bit(opt.ioImage.c_str()));
        // A file that cannot be opened becomes an empty array, so the size check below catches it
        // with the same message as a file of the wrong length.
        const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        if (size_t(bytes.size()) != SimIoTest::kImageBytes) {
            std::fprintf(stderr, "benchsim: %s is not a result image of %zu bytes\n", opt.ioImage.c_str(),
                         SimIoTest::kImageBytes);
            return 1;
        }
        sim.service().ioTest.image.assign(bytes.begin(), bytes.end());
    }
    if (opt.ioRunCode >= 0)
        sim.service().ioTest.runCode = uint32_t(opt.ioRunCode);
    if (opt.ioAddress >= 0)
        sim.service().ioTest.imageAddress = uint32_t(opt.ioAddress);
    // Later entries overwrite earlier ones for the same type and index.
    for (const auto& [board, protocol] : opt.romProtocols)
        sim.service().boards[board].romProtocol = protocol;
    sim.bootRom().enabled = opt.bootRom;
    sim.bootRom().echoFromAttempt = opt.bootEchoFrom;
    sim.bootRom().corruptByte = opt.bootCorrupt;

    std::FILE* requestLog = nullptr;
    if (!opt.requestLog.empty()) {
        // Opened for appending, so the lines of earlier runs stay.
        requestLog = std::fopen(opt.requestLog.c_str(), "a");
        if (!requestLog) {
            std::fprintf(stderr, "benchsim: cannot open %s: %s\n", opt.requestLog.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }

    int rc = 0;
    {
        // Lives in its own block so that the server, which holds the log pointer, is gone before
        // the log is closed.
        PtyServer server(sim, requestLog);
        std::string device;
        if (!server.open(device))
            rc = 1;
        else if (!opt.comIni.empty() && !writeCatalogue(opt.comIni, opt.com, device))
            rc = 1;
        else {
            // The line tells the caller everything is in place, the catalogue included.
            std::printf("%s\n", device.c_str());
            // Without the flush the line would sit in the buffer when stdout is a pipe, and the
            // caller would wait for it as long as run() lasts.
            std::fflush(stdout);
            server.run(opt.stdinControl);
        }
    }
    if (requestLog)
        std::fclose(requestLog);
    return rc;
}
