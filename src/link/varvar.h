#pragma once
// The process-wide link state: one request travels from the window that lays
// it in CmdBuf to the transaction and back through ReplyBuf.
#include <QString>
#include <cstdint>

constexpr int kLinkBufSize = 900001; // indices 0 to 900000
// The transaction zeroes the four bytes after a frame, so a frame ends at 899,996.
constexpr int kMaxFrameLen = kLinkBufSize - 4;

extern uint8_t CmdBuf[kLinkBufSize];
extern uint8_t ReplyBuf[kLinkBufSize];
extern uint8_t AdrCon;
// Numbered 1 to 7 as the stands name them; index 0 is unused.
extern uint16_t StandCmdWords[8];
extern volatile bool AbortFlag;
extern int32_t MemoLineIndex;
extern QString AppDir; // the executable's folder, ending with '/'
extern bool InsideE;
extern int32_t ReplyCount;

inline uint8_t Byte0Of(uint32_t v)
{
    return uint8_t(v);
}
inline uint8_t Byte1Of(uint32_t v)
{
    return uint8_t(v >> 8);
}
inline uint8_t Byte2Of(uint32_t v)
{
    return uint8_t(v >> 16);
}
inline uint8_t Byte3Of(uint32_t v)
{
    return uint8_t(v >> 24);
}
inline uint8_t LoByteOf(uint16_t v)
{
    return uint8_t(v);
}
inline uint8_t HiByteOf(uint16_t v)
{
    return uint8_t(v >> 8);
}

// The signed 16-bit value of a low and a high byte, as the stands show it.
inline double SmallIntFromBytes(uint8_t lo, uint8_t hi)
{
    return double(int16_t(uint16_t(lo | (hi << 8))));
}

// Back to the state at program start (tests reset it between cases).
void ResetLinkState();

// Tells the link's host that an exchange may have ended (link_host.h).
void LinkMayBeIdle();

// Holds one busy flag for one action and lowers it on every way out.
//
// Which flag a new handler takes:
// - its window's own busy flag, when a button and a timer of one window may
//   both start the same action (a stand's "Full Start" and its poll): a
//   second start while the first waits does nothing;
// - InsideE (InsideEGuard), when the action lays its own frame in CmdBuf
//   outside the CRC transaction (a MODBUS request), or runs several
//   exchanges that nothing may come between (the maintenance tools): the
//   main window keeps the port and its settings still while it is held. A
//   single CRC transaction needs no more than its window's flag: a call made
//   during another exchange is refused with crBusy and sends nothing;
// - TerminalContext.Busy (TerminalBusyGuard), for a user action of the
//   service terminal; the calls under it take InsideE themselves.
// A window whose two actions both write the port holds its own flag first,
// then InsideE.
class BusyFlagGuard
{
  public:
    // onRelease runs after the flag is lowered (InsideE's tells the link's host).
    explicit BusyFlagGuard(bool& flag, void (*onRelease)() = nullptr) : flag_(flag), onRelease_(onRelease) {}
    BusyFlagGuard(const BusyFlagGuard&) = delete;
    BusyFlagGuard& operator=(const BusyFlagGuard&) = delete;
    // Returns false (and holds nothing) when the flag is already up.
    bool acquire()
    {
        if (flag_)
            return false;
        flag_ = true;
        held_ = true;
        return true;
    }
    ~BusyFlagGuard()
    {
        if (!held_)
            return;
        flag_ = false;
        if (onRelease_)
            onRelease_();
    }

  private:
    bool& flag_;
    void (*onRelease_)() = nullptr;
    bool held_ = false;
};

// Holds InsideE: an exchange is in progress. The holder is the action that
// acquired it; a handler that runs while that action waits (a stand's timer
// during the image loader's pause, a window opened over it) is another one,
// and the link refuses its requests (LinkHeldByAnother in link_host.h).
class InsideEGuard : public BusyFlagGuard
{
  public:
    InsideEGuard() : BusyFlagGuard(InsideE, &LinkMayBeIdle) {}
    bool acquire();
};
