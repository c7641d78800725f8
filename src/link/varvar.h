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

// Holds InsideE for one action and clears it on every way out; the link's
// host then hears that the link is idle.
class InsideEGuard
{
  public:
    // Returns false (and holds nothing) when an exchange is already in progress.
    bool acquire()
    {
        if (InsideE)
            return false;
        InsideE = true;
        held_ = true;
        return true;
    }
    ~InsideEGuard()
    {
        if (!held_)
            return;
        InsideE = false;
        LinkMayBeIdle();
    }

  private:
    bool held_ = false;
};
