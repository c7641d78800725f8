#pragma once
// The speed-sensor board describes each of its protocol parameters itself:
// the range it accepts, its step or default, and whether it may be changed.
// These are the descriptors of its first synchronization reply and the items
// they give a parameter's list.
#include <QStringList>

#include <cstdint>

// A time in ns, counted in steps: value = (index + 1) × step.
struct T_kvo_ss_config_external_parameter_Time_v2 {
    uint16_t min_index = 0, max_index = 0, default_index = 0, step = 0;
    bool editable = false;
    uint32_t min_value = 0, max_value = 0, default_value = 0;

    // Takes three words from `words` at `cursor` and moves the cursor past them.
    void Decode(const uint32_t* words, int& cursor);
    QStringList Items() const;
};

struct T_kvo_ss_config_external_parameter_Value_v1 {
    uint8_t min = 0, max = 0, default_value = 0;
    bool editable = false;

    // Takes one word from `words` at `cursor` and moves the cursor past it.
    void Decode(const uint32_t* words, int& cursor);
    QStringList Items() const;
};

// Live flag and value of one channel of the data reply: bit 15 set means no answer.
struct SsChannelData {
    bool live = false;
    uint32_t value = 0;
};
SsChannelData DecodeSsChannel(uint32_t word);

// The angle in degrees, to 0.01, of a value of `bits` bits; 0 when `bits`
// is outside 0..62, which no sensor has.
double SsAngle(uint32_t value, int64_t bits);
