// Progression generators: arithmetic (first value and a constant step) and
// geometric (first value and a constant factor), as new vectors.
//
// Arithmetic:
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
//
// Geometric: element k is first * factor^(k - 1) up to rounding.  Up to four
// elements are formed by repeated multiplication.  Longer progressions set
// element 2 = first * factor and then double the filled length block by
// block: elements k + 1 .. 2k are T * elements 1 .. k, with T = factor^2 at
// first and squared after each block.  n <= 0 gives an empty vector.  The
// integer form wraps around modulo 2^32.  The single-precision form forms
// each element in double and rounds it when stored, T staying in double; the
// complex form forms each product in double and rounds it when stored, T
// included (it is a single-precision complex value, rounded at each
// squaring).
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "numlib/array_view.h"

namespace kelvaron {

std::vector<float> step_sequence_r(float first, float step, std::int32_t n);
std::vector<double> step_sequence_d(double first, double step, std::int32_t n);
std::vector<std::int32_t> step_sequence_i(std::int32_t first, std::int32_t step, std::int32_t n);

std::vector<float> ratio_sequence_r(float first, float factor, std::int32_t n);
std::vector<double> ratio_sequence_d(double first, double factor, std::int32_t n);
std::vector<std::int32_t> ratio_sequence_i(std::int32_t first, std::int32_t factor, std::int32_t n);
std::vector<std::complex<float>> ratio_sequence_c(std::complex<float> first, std::complex<float> factor,
                                                  std::int32_t n);

// One progression per row: an m x n matrix (m = size of first) whose row j
// is the progression of first(j) with factor(j), built on whole columns with
// the same blocks.  Only the first m factors are used; a factor vector with
// fewer than m elements ends the run through assert1 with the tag
// "ratio_sequence_dv", where the rows without a factor would otherwise be
// read from outside the vector.
Matrix<double> ratio_sequence_dv(ArrayView<const double> first, ArrayView<const double> factor, std::int32_t n);

}  // namespace kelvaron
