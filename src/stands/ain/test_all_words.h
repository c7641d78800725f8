#pragma once
// The further command words of the AIN control window: word 3 follows the
// boxes 81 to 88 (bits 0 to 7), words 4 to 6 the "DigIO Test" boxes 33 to 80.
#include "stand_frames.h"

constexpr int kWord3FirstBox = 81;
constexpr int kWord3LastBox = 88;
constexpr int kDigIoFirstBox = 33;
constexpr int kDigIoLastBox = 80;

constexpr CommandBit Word3BitOf(int box)
{
    return {3, box - kWord3FirstBox};
}
constexpr CommandBit DigIoBitOf(int box)
{
    return {4 + (box - kDigIoFirstBox) / 16, (box - kDigIoFirstBox) % 16};
}
