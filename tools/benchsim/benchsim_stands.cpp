// The test stands' requests. The replies follow a script that takes one step
// per reply, so a poll shows values and lamps on the move, and a test that
// knows how many replies were served knows what the last one held.
#include "benchsim.h"

namespace
{

uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

void putLe16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

} // namespace

uint16_t BenchSim::StandStatusScript(int k, uint32_t n)
{
    // A running light, each word a step ahead of the one before.
    return uint16_t(1u << ((n + uint32_t(k)) % 16));
}

int16_t BenchSim::StandValueScript(int j, uint32_t n)
{
    // A triangle of period 40 steps, amplitude 100 per value number, each
    // value three steps behind the one before: signed, and never two alike.
    const uint32_t phase = (n + 3 * uint32_t(j)) % 40;
    const int tri = phase <= 20 ? int(phase) : 40 - int(phase);
    return int16_t((tri - 10) * 10 * j);
}

void BenchSim::standReply(const uint8_t* frame, int commandWordsAt, int statusWords, int values,
                          std::vector<uint8_t>& payload)
{
    const uint32_t n = ++standReplies_;
    for (int k = 1; k <= statusWords; ++k)
        putLe16(payload, k <= 2 ? le16(frame + commandWordsAt + 2 * (k - 1)) : StandStatusScript(k, n));
    for (int j = 1; j <= values; ++j) {
        uint16_t v = uint16_t(StandValueScript(j, n));
        if (j == 1)
            v = le16(frame + 2); // the drive follows its frequency reference
        else if (j == 4)
            v = le16(frame + 4); // and its torque value
        putLe16(payload, v);
    }
}

bool BenchSim::standA(const uint8_t* frame, std::vector<uint8_t>& payload)
{
    standReply(frame, 22, 14, 48, payload);
    return true;
}

bool BenchSim::standB(const uint8_t* frame, std::vector<uint8_t>& payload)
{
    standReply(frame, 6, 12, 24, payload);
    return true;
}

bool BenchSim::standC(const uint8_t* frame, std::vector<uint8_t>& payload)
{
    standReply(frame, 6, 12, 24, payload);
    return true;
}

bool BenchSim::standAps(const uint8_t* frame, std::vector<uint8_t>& payload)
{
    standReply(frame, 30, 12, 24, payload);
    return true;
}
