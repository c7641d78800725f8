// The controller's side of the main window's maintenance tools: copying RAM
// into flash, starting a program, the BIOS service functions with the SEEPROM
// and the remote boards' EEPROMs, and the DSP's serial boot ROM.
//
// Memory is the simulator's one word memory: flash is just other addresses
// in it, so a flashed image reads back with '4' from its flash address.
#include "benchsim.h"

#include <algorithm>

namespace
{

// Far beyond any real image; keeps a wild length from allocating gigabytes.
constexpr uint32_t kMaxBiosRange = 16u << 20;

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// n bytes of an EEPROM from offset, erased (0xFF) where nothing was written.
std::vector<uint8_t> eepromBytes(const std::vector<uint8_t>& rom, uint32_t offset, uint32_t n)
{
    std::vector<uint8_t> out(n, 0xFF);
    for (uint32_t i = 0; i < n && size_t(offset) + i < rom.size(); ++i)
        out[i] = rom[size_t(offset) + i];
    return out;
}

void writeEeprom(std::vector<uint8_t>& rom, uint32_t offset, const std::vector<uint8_t>& bytes)
{
    if (rom.size() < size_t(offset) + bytes.size())
        rom.resize(size_t(offset) + bytes.size(), 0xFF);
    std::copy(bytes.begin(), bytes.end(), rom.begin() + std::ptrdiff_t(offset));
}

} // namespace

bool ScriptBiosResult(SimBios& bios, std::string_view text, std::string* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    const size_t eq = text.find('=');
    const auto func =
        eq == std::string_view::npos ? std::nullopt : ParseSimNumber(text.substr(0, eq), 0, 255);
    if (!func)
        return fail("a BIOS result needs F=R1[,R2[,R3]] with F from 0 to 255");
    std::array<int32_t, 3> r{};
    std::string_view rest = text.substr(eq + 1);
    for (int i = 0; i < 3 && !rest.empty(); ++i) {
        const size_t comma = rest.find(',');
        // Either way of writing a 32-bit word: -1 or 0xFFFFFFFF.
        const auto v = ParseSimNumber(rest.substr(0, comma), -0xFFFFFFFFll, 0xFFFFFFFFll);
        if (!v)
            return fail("BIOS results are 32-bit numbers");
        r[size_t(i)] = int32_t(uint32_t(*v));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    if (!rest.empty())
        return fail("a BIOS function has three results");
    bios.scripted[uint8_t(*func)] = r;
    return true;
}

bool BenchSim::flashCopy(const uint8_t* frame, std::vector<uint8_t>&)
{
    const uint32_t from = le32(frame + 2), to = le32(frame + 6), bytes = le32(frame + 10);
    if (bytes > kMaxBiosRange)
        return false;
    // Flash takes whole words: an odd length still programs its last word.
    for (uint32_t i = 0; i < (bytes + 1) / 2; ++i)
        setMemWord(to + i, memWord(from + i));
    return true;
}

bool BenchSim::startProgram(const uint8_t* frame, std::vector<uint8_t>&)
{
    starts_.push_back(le32(frame + 2));
    return true;
}

bool BenchSim::biosFunction(const uint8_t* frame, std::vector<uint8_t>& payload)
{
    SimBiosCall call;
    call.p1 = le32(frame + 2);
    call.p2 = le32(frame + 6);
    call.p3 = le32(frame + 10);
    call.func = frame[14];
    call.value = frame[15];
    bios_.calls.push_back(call);

    std::array<int32_t, 3> r{};
    const bool ranged = call.func == 4 || call.func == 5 || call.func == 6 || call.func == 7 ||
                        call.func == 10 || call.func == 17;
    if (ranged && call.p3 > kMaxBiosRange)
        return false;
    switch (call.func) {
    case 4: // RAM image (P2, P3 bytes) into the SEEPROM at P1
        writeEeprom(bios_.seeprom, call.p1, memBytes(call.p2, call.p3));
        break;
    case 5: // SEEPROM from P1 into RAM at P2
    {
        const auto bytes = eepromBytes(bios_.seeprom, call.p1, call.p3);
        storeMemBytes(call.p2, bytes.data(), bytes.size());
    } break;
    case 6:  // Spartan2
    case 10: // Spartan6: RAM at P1 into the remote EEPROM at P2
        writeEeprom(bios_.remoteEeprom[call.value], call.p2, memBytes(call.p1, call.p3));
        r[0] = int32_t(call.p3);
        break;
    case 7: // remote EEPROM from P1 into RAM at P2
    {
        const auto bytes = eepromBytes(bios_.remoteEeprom[call.value], call.p1, call.p3);
        storeMemBytes(call.p2, bytes.data(), bytes.size());
        r[0] = int32_t(call.p3);
    } break;
    case 17: // verify the remote EEPROM at P2 against RAM at P1
    {
        const auto rom = eepromBytes(bios_.remoteEeprom[call.value], call.p2, call.p3);
        const auto ram = memBytes(call.p1, call.p3);
        int32_t same = 0;
        for (size_t i = 0; i < rom.size(); ++i)
            same += rom[i] == ram[i] ? 1 : 0;
        r[0] = same;
        r[1] = int32_t(call.p3) - same;
    } break;
    default: // reloads and resets: acknowledged
        break;
    }
    if (const auto it = bios_.scripted.find(call.func); it != bios_.scripted.end())
        r = it->second;
    for (int32_t v : r)
        putLe32(payload, uint32_t(v));
    return true;
}

std::vector<SimChunk> BenchSim::feedBootRom(const uint8_t* data, size_t n)
{
    std::vector<SimChunk> out;
    // At a rate other than its own the ROM sees only garbage.
    if (lineRate_ > 0 && lineRate_ != boot_.rate)
        return out;
    std::vector<uint8_t> echo;
    std::vector<uint8_t> taken;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = data[i];
        if (!boot_.locked) {
            if (b != 'A')
                continue;
            if (++boot_.attempts < boot_.echoFromAttempt)
                continue;
            boot_.locked = true;
            echo.push_back(b);
            continue;
        }
        const bool corrupt = boot_.corruptByte >= 0 && size_t(boot_.corruptByte) == boot_.received;
        ++boot_.received;
        taken.push_back(b);
        echo.push_back(corrupt ? uint8_t(~b) : b);
    }
    if (!taken.empty())
        requests_.push_back(std::move(taken));
    if (!echo.empty())
        out.push_back({0, std::move(echo)});
    return out;
}
