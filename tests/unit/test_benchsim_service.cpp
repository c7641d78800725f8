// The simulator's memory transfers and service frames.
#include "fakes/frame_bytes.h"
#include "fakes/sim_reply.h"
#include "tools/benchsim/benchsim.h"

#include "link/crc16.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// Requests start with the station number and then the code, and withCrc closes the frame. Both
// 32-bit fields go out low byte first: address 0x1000 and length 5 become 00 10 00 00 05 00 00 00.
// The length counts bytes, although an address names a 16-bit word.
Bytes addressFrame(uint8_t code, uint32_t address, uint32_t length)
{
    Bytes f{0x01, code};
    putLe32(f, address);
    putLe32(f, length);
    return withCrc(f);
}

// Carries neither address nor length. The simulator takes both from the ':' frame before it, so a
// test sends addressFrame(':', ...) first, with the length of this data.
Bytes loadFrame(const Bytes& data)
{
    Bytes f{0x01, '3'};
    f.insert(f.end(), data.begin(), data.end());
    return withCrc(f);
}

// Rounds up to the next frame size: 0 and 1 give 1, 3 gives 4, 9 gives 16. Anything above 16 also
// gives 16.
int frameWords(int wordsNeeded)
{
    for (int n : {1, 2, 4, 8, 16})
        if (wordsNeeded <= n)
            return n;
    return 16;
}

// The defaults stand when command() gets no reply of the expected size and code: answered is false
// and words is empty.
struct ServiceReply {
    bool answered = false;
    std::vector<uint32_t> words;
    bool synchronized = false;
    uint16_t status = 0;
};

// One service command in the smallest frame that holds its words.
ServiceReply command(BenchSim& sim, uint8_t group, uint8_t cmd, std::vector<uint32_t> args = {},
                     bool needSync = false, int wordsIn = 0)
{
    // The reply has as many words as the request, so wordsIn makes room for results longer than
    // the arguments. Two arguments with wordsIn 3 need 3 words, which go in a 4-word frame with
    // code 0x2A.
    const int n = frameWords(std::max<int>(int(args.size()), wordsIn));
    const uint8_t code = n == 1 ? 0x28 : n == 2 ? 0x29 : n == 4 ? 0x2A : n == 8 ? 0x2B : 0x2C;
    Bytes f{0x01, code};
    args.resize(size_t(n), 0);
    for (uint32_t a : args)
        putLe32(f, a);
    f.insert(f.end(), {group, cmd, uint8_t(needSync ? 1 : 0), 0});
    const Bytes r = roundTrip(sim, withCrc(f));
    ServiceReply out;
    // A reply is code, station, n words, 4 trailer bytes and 2 CRC bytes, so 4 * n + 8 in all; one
    // word makes 12.
    if (r.size() != size_t(4 * n + 8) || r[0] != code)
        return out;
    out.answered = true;
    for (int i = 0; i < n; ++i)
        out.words.push_back(le32(r, size_t(2 + 4 * i)));
    // The trailer starts right after the words: bit 0 of its first byte is the synchronized flag,
    // the second byte is skipped, and the last two hold the status, low byte first.
    out.synchronized = (r[size_t(2 + 4 * n)] & 1) != 0;
    out.status = uint16_t(r[size_t(4 + 4 * n)] | r[size_t(5 + 4 * n)] << 8);
    return out;
}

} // namespace

TEST(BenchSimService, LoadedBytesAreWordsHighByteFirstAndReadBackInOrder)
{
    BenchSim sim;
    const Bytes data{0xAA, 0x08, 0x12, 0x34, 0x56};
    // A reply puts the code before the station number, the reverse of a request.
    EXPECT_EQ(roundTrip(sim, addressFrame(':', 0x1000, 5)), withCrc({':', 0x01}));
    EXPECT_EQ(roundTrip(sim, loadFrame(data)), withCrc({'3', 0x01}));
    EXPECT_EQ(sim.memWord(0x1000), 0xAA08);
    EXPECT_EQ(sim.memWord(0x1001), 0x1234);
    // Five bytes end in the middle of a word: the last one fills the high half and the low half
    // becomes 0.
    EXPECT_EQ(sim.memWord(0x1002), 0x5600);
    // '8' on loaded memory: the word zero-extended.
    const Bytes readWord = withCrc({0x01, '8', 0x00, 0x10, 0x00, 0x00});
    EXPECT_EQ(roundTrip(sim, readWord), withCrc({'8', 0x01, 0x08, 0xAA, 0x00, 0x00}));

    Bytes expected{'4', 0x01};
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(roundTrip(sim, addressFrame('4', 0x1000, 5)), withCrc(expected));
    // Never-written memory reads 0; a word '9' stored reads its low half.
    sim.setWord(0x2001, 0xCAFEBEEF);
    // Four bytes are two words: 0x2000 was never written and gives 00 00, and 0x2001 gives BE EF,
    // high byte first.
    EXPECT_EQ(roundTrip(sim, addressFrame('4', 0x2000, 4)), withCrc({'4', 0x01, 0x00, 0x00, 0xBE, 0xEF}));
}

TEST(BenchSimService, DataFrameNeedsAPrepareAndMayArriveInPieces)
{
    BenchSim sim;
    Bytes data(3000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 13);
    EXPECT_TRUE(roundTrip(sim, loadFrame(data)).empty()) << "no ':' before it";

    roundTrip(sim, addressFrame(':', 0x40000, 3000));
    Bytes wire = loadFrame(data);
    // The frame is 2 + 3000 + 2 bytes, and this trailing 0x00 makes 3005, so the loop feeds four
    // pieces of 700 and one of 205.
    wire.push_back(0x00);
    Bytes reply;
    for (size_t at = 0; at < wire.size(); at += 700) {
        const size_t n = std::min<size_t>(700, wire.size() - at);
        const Bytes part = joined(sim.feed(wire.data() + at, n));
        // Output of each piece is collected, so an answer given too early or twice would show up
        // as extra bytes in the comparison below.
        reply.insert(reply.end(), part.begin(), part.end());
    }
    EXPECT_EQ(reply, withCrc({'3', 0x01}));
    EXPECT_EQ(sim.memBytes(0x40000, 3000), data);
    EXPECT_TRUE(roundTrip(sim, loadFrame(data)).empty()) << "one prepare, one data frame";
}

TEST(BenchSimService, EveryFrameClassIsAnsweredWithItsOwnLength)
{
    for (int words : {1, 2, 4, 8, 16}) {
        BenchSim sim;
        // With as many arguments as the frame has words, frameWords returns that same size, so the
        // loop goes through the five codes 0x28 to 0x2C.
        const ServiceReply r = command(sim, 8, 1, std::vector<uint32_t>(size_t(words), 0));
        EXPECT_TRUE(r.answered) << words;
        EXPECT_EQ(r.words.size(), size_t(words));
        EXPECT_EQ(r.status, 0);
    }
}

TEST(BenchSimService, NormalCommandsWaitForSynchronization)
{
    BenchSim sim;
    // needSync sets the flag in the request. Until the simulator is synchronized such a command is
    // refused with status 53, while the ones below, sent without the flag, are served.
    ServiceReply r = command(sim, 7, 3, {}, true);
    EXPECT_EQ(r.status, 53);
    EXPECT_FALSE(r.synchronized);

    r = command(sim, 5, 1, {}, false, 8);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.words, std::vector<uint32_t>(sim.service().memoryMap, sim.service().memoryMap + 8));
    EXPECT_EQ(command(sim, 6, 1, {}, false, 8).words[0], sim.service().boardMask);
    EXPECT_EQ(command(sim, 6, 5, {1}).status, 0);
    EXPECT_EQ(sim.service().assertUse, 1u);

    // This command brings about the synchronization, after which the request refused at the start
    // succeeds.
    r = command(sim, 8, 2);
    EXPECT_TRUE(r.synchronized);
    r = command(sim, 7, 3, {}, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.synchronized);
    EXPECT_EQ(sim.service().served.back(), (std::pair<uint8_t, uint8_t>{7, 3}));
}

TEST(BenchSimService, CrcAndCopyWorkOnLoadedMemory)
{
    BenchSim sim;
    const Bytes data{1, 2, 3, 4, 5, 6, 7};
    sim.storeMemBytes(0xA0000, data.data(), data.size());
    // The arguments are the CRC kind, the address, the length in bytes and the start value.
    ServiceReply r = command(sim, 12, 1, {3, 0xA0000, 7, 0xFFFA});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.words[0], CalcCrc16(data.data(), 7, 0xFFFA));
    EXPECT_EQ(command(sim, 12, 1, {2, 0xA0000, 7, 0xFFFA}).status, 2) << "only the 16-bit CRC";

    // The count is in words: 4 words are 8 bytes, so the copy also takes the zero that pads the
    // seventh byte.
    EXPECT_EQ(command(sim, 14, 8, {0xA0000, 0x3A0000, 4}).status, 0);
    EXPECT_EQ(sim.memBytes(0x3A0000, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 0}));
}

TEST(BenchSimService, StampsAndRomOfEachBoard)
{
    BenchSim sim;
    // The first two arguments pick the board and the other three are its stamp. Reading back with
    // {1, 2} finds it, while {1, 3} gives zeros.
    EXPECT_EQ(command(sim, 1, 5, {1, 2, 0x00010101, 1234, 7}).status, 0);
    ServiceReply stamp = command(sim, 1, 6, {1, 2}, false, 3);
    EXPECT_EQ(stamp.words[0], 0x00010101u);
    EXPECT_EQ(stamp.words[1], 1234u);
    EXPECT_EQ(stamp.words[2], 7u);
    EXPECT_EQ(command(sim, 1, 6, {1, 3}, false, 3).words[0], 0u) << "another board";

    // RAM to ROM, back into other RAM, and a verify against both.
    const Bytes image{9, 8, 7, 6, 5, 4};
    sim.storeMemBytes(0xA0000, image.data(), image.size());
    EXPECT_EQ(command(sim, 1, 1, {2, 0, 0x10, 0xA0000, 6}).status, 0);
    EXPECT_EQ(command(sim, 1, 2, {2, 0, 0x10, 0xB0000, 6}).status, 0);
    EXPECT_EQ(sim.memBytes(0xB0000, 6), image);
    EXPECT_EQ(command(sim, 1, 3, {2, 0, 0x10, 0xA0000, 6}).status, 0);
    // Changes the second word of the RAM copy from 0x0706 to 0, so the same verify that has just
    // passed now ends with status 3.
    sim.setMemWord(0xA0001, 0);
    EXPECT_EQ(command(sim, 1, 3, {2, 0, 0x10, 0xA0000, 6}).status, 3);

    sim.service().boards[{4, 1}].romProtocol = 2;
    EXPECT_EQ(command(sim, 1, 7, {4, 1}, false, 1).words[0], 2u);
}

TEST(BenchSimService, ScriptedResults)
{
    BenchSim sim;
    std::string error;
    // The script reads as group,command=words/status. Words may be hex or decimal, and the part
    // after the slash may be left out, as the next script shows.
    ASSERT_TRUE(ScriptServiceResult(sim.service(), "9,5=0x10,20/7", &error)) << error;
    ServiceReply r = command(sim, 9, 5, {0}, false, 2);
    EXPECT_EQ(r.words, (std::vector<uint32_t>{0x10, 20}));
    EXPECT_EQ(r.status, 7);
    ASSERT_TRUE(ScriptServiceResult(sim.service(), "1,7=2"));
    EXPECT_EQ(command(sim, 1, 7, {1, 0}, false, 1).words[0], 2u) << "takes the place of the built-in";
    // Commands without a behaviour of their own are acknowledged with zeros.
    r = command(sim, 19, 2, {0}, false, 16);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.words, std::vector<uint32_t>(16, 0));

    // In turn: no command number, a word that is no number, a group above 255, a status above
    // 65535, and 17 words where the largest frame holds 16.
    for (const char* bad :
         {"9=1", "9,5=x", "300,1=0", "9,5=1/70000", "9,5=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"})
        EXPECT_FALSE(ScriptServiceResult(sim.service(), bad, &error)) << bad;
}
