#pragma once
// The simulator's reply as one byte vector, however its delays and faults
// cut it into chunks, for tests that look at the bytes alone.
#include "tools/benchsim/benchsim.h"

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> joined(const std::vector<SimChunk>& chunks)
{
    std::vector<uint8_t> all;
    for (const SimChunk& c : chunks)
        all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    return all;
}

// What the simulator sends back for the bytes, as they came off the line.
inline std::vector<uint8_t> simReply(BenchSim& sim, const std::vector<uint8_t>& wire)
{
    return joined(sim.feed(wire.data(), wire.size()));
}

// A frame sent with its trailing 0x00, as the host sends every frame, and
// the whole reply to it.
inline std::vector<uint8_t> roundTrip(BenchSim& sim, std::vector<uint8_t> frame)
{
    frame.push_back(0x00);
    return simReply(sim, frame);
}
