#pragma once
// The simulated APS inputs: item i of the check list (from 0) is bit i mod 16
// of one command word, six words in all; items from 96 on carry nothing.
#include <cstdint>
#include <vector>

constexpr int kApsInputItems = 96;

// The command word (StandCmdWords index) of item i, or 0 when the item carries nothing.
int ApsWordOfItem(int item);
// Sets words 1, 2, 4, 5, 6 and 7 of words (StandCmdWords) from the ticks;
// an item the list does not have counts as unticked. Word 3 is left alone.
void ApsWordsFromInputs(const std::vector<bool>& ticked, uint16_t* words);
