#pragma once
// The thin black-and-white edge map of the small grey picture on which page detection runs:
// a 5 x 5 integer Gaussian over a mirrored border, then a Canny detector of our own.
// Buffers are row-major, top row first, with a stride equal to their width.

#include <cstdint>

#include "engine/vxTypes.h"

namespace vx {

// Copy of a w x h buffer with p extra rows and columns on each side, mirrored so that the pixel
// next to the border repeats (... c b a | a b c ...). The p x p corner squares stay 0.
// Needs w >= p and h >= p.
ByteBuffer padMirror(const uint8_t* source, int w, int h, int p);

// The inner (W - 2p) x (H - 2p) block of a bordered grid.
ByteBuffer cropPadding(const uint8_t* grid, int W, int H, int p);

// 5 x 5 integer Gaussian (weights summing to 273), truncated. Needs w >= 2 and h >= 2.
ByteBuffer gaussianBlur5x5(const uint8_t* source, int w, int h);

// Edge map of the same size holding 0 and 255 only. Needs w >= 1 and h >= 1.
ByteBuffer detectEdges(const uint8_t* source, int w, int h, float lowFraction, float highFraction);

// Marks 128 (candidate) or 0 for every position of a rows x columns gradient grid.
void nonMaxSuppression(const int32_t* magnitude, const int32_t* gx, const int32_t* gy, int rows,
                       int columns, uint8_t* marks);

// Turns candidates into edges (255) by hysteresis with thresholds taken from the magnitude
// histogram; every other position becomes 0.
void applyHysteresis(const int32_t* magnitude, const uint8_t* marks, int rows, int columns,
                     uint8_t* edges, float lowFraction, float highFraction);

// From a position that has just become 255, marks every candidate reachable over candidates of
// magnitude above lowThreshold, depth first in the neighbour order right, up-right, up, up-left,
// left, down-left, down, down-right. The grid's border ring must be 0.
void followEdges(uint8_t* edge, const int32_t* magnitude, int16_t lowThreshold, int columns);

}  // namespace vx
