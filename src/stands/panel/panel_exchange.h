#pragma once
// The panel's values and its serial request: the tables the exchanges send
// and fill, the request frame, the reply's decoding and the lamp states of
// the input display. No widgets here.
#include <array>
#include <cstdint>

constexpr int kAnalogOutEntries = 101; // 1 .. 100
constexpr int kDigitalOutEntries = 34; // 0 .. 33
constexpr int kDigitalInEntries = 100; // 0 .. 99
constexpr int kAnalogInEntries = 300;  // 0 .. 299

struct PanelValues {
    std::array<double, kAnalogOutEntries> AnalogOutValues{};
    std::array<uint32_t, kDigitalOutEntries> DigitalOutWords{};
    std::array<uint32_t, kDigitalInEntries> DigitalInWords{};
    std::array<double, kAnalogInEntries> AnalogInValues{};
};

// Output box n (from 1) is bit (n - 1) mod 16 of word (n - 1) div 16; a box
// past the table changes nothing.
void CheckBox2AinCmd(PanelValues& v, int n, bool checked);

// Lays the request in buf: address, code, the a analog output words, the d
// digital output words, CRC-16; returns its length 4 + 2a + 2d. Counts of 0
// or below lay no words; counts above the tables are cut to them.
int LayPanelRequest(uint8_t* buf, uint8_t adr, uint8_t code, const PanelValues& v, int analogOut,
                    int checkBoxOut);
// Reply length for the input counts: 4 + 2 lights + 2 analogIn.
int PanelReplyLength(int lights, int analogIn);
// Stores the reply's digital input words and signed analog values.
void DecodePanelReply(const uint8_t* reply, int lights, int analogIn, PanelValues& v);

// Lamp colours of the input display, as RGB.
constexpr uint32_t kLampSilver = 0xC0C0C0;
constexpr uint32_t kLampWhite = 0xFFFFFF;
constexpr uint32_t kLampAqua = 0x00FFFF;
constexpr uint32_t kLampRed = 0xFF0000;   // lit colour 255 in the project file
constexpr uint32_t kLampGreen = 0x008000; // lit colour 32768

struct LampState {
    bool lit = false;
    uint32_t notLit = kLampSilver;
    bool operator==(const LampState&) const = default;
};
// One update of a lamp by its bit: a change passes through aqua for one
// update before it settles, so a one-update blip is still seen.
LampState NextLampState(LampState s, bool bit);

// The project file's colour numbers (0x00BBGGRR) and RGB.
uint32_t ColorNumberToRgb(int32_t number);
int32_t RgbToColorNumber(uint32_t rgb);
