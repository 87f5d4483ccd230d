#pragma once
// IEEE 754 half-precision conversion for model inputs and outputs stored as
// 16-bit floats. Pure functions; any thread.

#include <cstdint>

namespace vocalframe::foundation {

// Rounds to the nearest half, ties to even; overflow gives infinity, NaN stays NaN.
uint16_t floatToHalf(float value);
float halfToFloat(uint16_t half);

}  // namespace vocalframe::foundation
