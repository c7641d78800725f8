/*
 * Packs ticked check-list items into command words, sixteen to a word; item 35 has 35 / 16 = 2, so
 * it is bit 3 of word 4.
 */
#include "aps_inputs.h"

#include <cstddef>

namespace
{
constexpr int kWords[] = {1, 2, 4, 5, 6, 7};
}

int ApsWordOfItem(int item)
{
    if (item < 0 || item >= kApsInputItems)
        return 0;
    return kWords[item / 16];
}

void ApsWordsFromInputs(const std::vector<bool>& ticked, uint16_t* words)
{
    for (int w : kWords)
        words[w] = 0;
    for (int i = 0; i < int(ticked.size()) && i < kApsInputItems; ++i)
        if (ticked[std::size_t(i)])
            words[ApsWordOfItem(i)] |= uint16_t(1u << (i % 16));
}
