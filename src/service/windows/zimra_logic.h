#pragma once
// The insulation board window's arithmetic, apart from its widgets: one ADC
// sample against the running statistics, the relay captions from the relay
// roles, the words of a Mode2 buffer, and the serial bus register text.
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

struct ZimraAdcFields {
    QString hex, dec, max, min, delta, percent, average;
};

// The read-outs after one sample, from the statistics now shown in the max
// and min fields (an AppError when they are not integers).
ZimraAdcFields ZimraAdcSample(int32_t value, const QString& maxText, const QString& minText);

// Relay roles: reed relay, K1, K2, each a relay index 0..3 (other values mark none).
std::array<QString, 4> ZimraReleCaptions(const std::array<uint8_t, 3>& roles);

// The controller's 32-bit values of a Mode2 buffer: two 16-bit halves, low
// half first, each half high byte first.
std::vector<int32_t> ZimraBufferWords(const uint8_t* bytes, size_t words);

// A register of the board's serial bus: low 16 bits, upper-case hex, at least two digits.
QString ZimraRegisterHex(uint32_t word);
