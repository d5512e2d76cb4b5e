// Progression generators: arithmetic (first value and a constant step).
//
// Element k (k = 1 .. n) is first + (k - 1) * step up to rounding.  Up to 16
// elements are formed by repeated addition.  Longer progressions fill a head
// of eight elements that way and then build the rest in blocks that double
// in length, each block the head plus one block increment T (8 * step, then
// doubled after each block).  The results therefore differ in rounding from a
// plain running sum, deliberately.
//
// n <= 0 gives an empty vector.  Integer forms wrap around modulo 2^32.  The
// single-precision form forms each element in double precision and rounds it
// when stored; its block increment stays in double precision throughout.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvaron {

std::vector<float> step_sequence_r(float first, float step, std::int32_t n);
std::vector<double> step_sequence_d(double first, double step, std::int32_t n);
std::vector<std::int32_t> step_sequence_i(std::int32_t first, std::int32_t step, std::int32_t n);

}  // namespace kelvaron
