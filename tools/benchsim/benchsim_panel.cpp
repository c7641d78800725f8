// The configurable panel's request: its output words are taken in, and the
// reply holds the input words the panel's project file counts. Without
// scripted inputs, each digital word echoes the output word of its number
// and each analog value the analog output of its number, so a test sees its
// own outputs come back.
#include "benchsim.h"

#include <algorithm>

size_t BenchSim::panelRequestLength() const
{
    if (!panel_.enabled)
        return 0;
    return size_t(4 + 2 * std::max(0, panel_.analogOut) + 2 * std::max(0, panel_.checkBoxOut));
}

bool BenchSim::panelFrame(const uint8_t* frame, std::vector<uint8_t>& payload)
{
    ++panel_.replies;
    const int a = std::max(0, panel_.analogOut);
    const int d = std::max(0, panel_.checkBoxOut);
    auto outWord = [frame](int index) { return uint16_t(frame[2 + 2 * index] | frame[3 + 2 * index] << 8); };
    auto put = [&payload](uint16_t v) {
        payload.push_back(uint8_t(v));
        payload.push_back(uint8_t(v >> 8));
    };
    for (int i = 0; i < std::max(0, panel_.lights); ++i) {
        if (size_t(i) < panel_.digitalIn.size())
            put(panel_.digitalIn[size_t(i)]);
        else
            put(i < d ? outWord(a + i) : 0);
    }
    for (int j = 0; j < std::max(0, panel_.analogIn); ++j) {
        if (size_t(j) < panel_.analogInWords.size())
            put(panel_.analogInWords[size_t(j)]);
        else
            put(j < a ? outWord(j) : 0);
    }
    return true;
}
