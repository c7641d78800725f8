// The remote boards' service commands that need more than a scripted answer:
// the controller's ring of firmware error messages.
#include "benchsim.h"

#include <algorithm>

namespace
{
constexpr uint16_t kStatusBadArgument = 2;
}

// Commands 2 and 3 take a slot number, which counts as valid only while a message waits there.
// Command 2 answers length and count, command 3 puts the text into simulated memory, and command 4
// drops the oldest messages. Other commands answer 0 and leave the results alone.
uint16_t BenchSim::errorRingCommand(uint8_t command, const uint32_t* args, uint32_t* results)
{
    SimErrorRing& ring = service_.errorRing;
    // Which waiting message sits in a slot, or -1.
    auto messageOf = [&](uint32_t slot) -> int64_t {
        if (ring.capacity == 0 || slot >= ring.capacity)
            return -1;
        // Distance from the oldest slot, wrapped: with capacity 8 and oldest 6, slot 1 gives (1 +
        // 8 - 6) % 8 = 3, the fourth waiting message.
        const uint32_t k = (slot + ring.capacity - ring.oldest % ring.capacity) % ring.capacity;
        return k < ring.waiting.size() ? int64_t(k) : -1;
    };
    switch (command) {
    case 1:
        results[0] = uint32_t(ring.waiting.size());
        results[1] = ring.oldest;
        results[3] = ring.capacity;
        results[4] = ring.messageWords;
        return 0;
    case 2: {
        const int64_t k = messageOf(args[0]);
        if (k < 0)
            return kStatusBadArgument;
        const SimErrorRing::Message& m = ring.waiting[size_t(k)];
        results[0] = uint32_t(std::min<size_t>(m.text.size(), 2 * ring.messageWords));
        results[1] = m.count;
        return 0;
    }
    case 3: {
        const int64_t k = messageOf(args[0]);
        if (k < 0)
            return kStatusBadArgument;
        const uint32_t address = ring.base + args[0] * ring.messageWords;
        // Zero-filled to the full slot, so a short text also overwrites whatever a longer one left
        // behind it.
        std::vector<uint8_t> slot(2 * size_t(ring.messageWords), 0);
        const std::string& text = ring.waiting[size_t(k)].text;
        std::copy_n(text.begin(), std::min(text.size(), slot.size()), slot.begin());
        storeMemBytes(address, slot.data(), slot.size());
        results[0] = address;
        return 0;
    }
    case 4: {
        const size_t n = std::min<size_t>(args[0], ring.waiting.size());
        ring.waiting.erase(ring.waiting.begin(), ring.waiting.begin() + std::ptrdiff_t(n));
        // Moving on by the number dropped keeps the remaining messages in their slots: capacity 8,
        // oldest 6, three dropped gives 1.
        if (ring.capacity)
            ring.oldest = uint32_t((uint64_t(ring.oldest) + n) % ring.capacity);
        return 0;
    }
    default:
        return 0;
    }
}
