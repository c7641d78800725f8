// The controller FPGA's 96-pin IO test as the simulated controller runs it:
// "Controller.Fpga.Test_io Synchronize" (13, 1) answers the image address,
// "Test run" (13, 2) writes the scripted result image into RAM there and
// answers the scripted code.
//
// Image layout: 165 samples of 5 words; line n of sample s is bit n mod 16 of
// word 5s + n div 16. The controller writes its words high byte first, so in
// the bytes a memory read returns, the low byte of a word is the second one.
#include "benchsim.h"

#include <string_view>

namespace
{

size_t byteOf(int line, int sample)
{
    const size_t lowFirst = size_t(10 * sample + line / 8);
    return lowFirst ^ 1;
}

bool oneOf(int line, std::initializer_list<int> lines)
{
    for (int l : lines)
        if (l == line)
            return true;
    return false;
}

constexpr int kNull = 71, kClks = 72, kEr0 = 73, kP12 = 70;

} // namespace

void SimIoTest::SetSample(std::vector<uint8_t>& image, int line, int sample, bool high)
{
    if (image.size() < kImageBytes || line < 0 || line >= kLines || sample < 0 || sample >= kSamples)
        return;
    const uint8_t bit = uint8_t(1u << (line % 8));
    uint8_t& b = image[byteOf(line, sample)];
    b = high ? uint8_t(b | bit) : uint8_t(b & ~bit);
}

bool SimIoTest::Sample(const std::vector<uint8_t>& image, int line, int sample)
{
    if (image.size() < kImageBytes || line < 0 || line >= kLines || sample < 0 || sample >= kSamples)
        return false;
    return (image[byteOf(line, sample)] >> (line % 8)) & 1;
}

std::vector<uint8_t> SimIoTest::HealthyImage()
{
    std::vector<uint8_t> image(kImageBytes, 0);
    for (int n = 0; n < kLines; ++n) {
        SetSample(image, n, 9 + 2 * n, true);
        SetSample(image, n, 10 + 2 * n, true);
        // The level tests: where a line is expected high, it is.
        SetSample(image, n, 157, oneOf(n, {kNull, kP12}));
        SetSample(image, n, 158, oneOf(n, {kClks, kEr0}));
        SetSample(image, n, 161, n == kEr0);
        SetSample(image, n, 162, oneOf(n, {kClks, kEr0, kNull, kP12}));
    }
    return image;
}

uint16_t BenchSim::ioTestCommand(uint8_t command, uint32_t* results)
{
    SimIoTest& io = service_.ioTest;
    if (command == 1) {
        results[0] = io.imageAddress;
        return 0;
    }
    ++io.runs;
    storeMemBytes(io.imageAddress, io.image.data(), io.image.size());
    results[0] = io.runCode;
    return 0;
}
