// splitmix64: a fixed, fast sequence of 64-bit patterns, the same on every
// platform and standard library (unlike the std:: distributions), for the
// tests, the benchmark's series (both through random.h) and the
// reproducibility step's series generator.
#pragma once

#include <cstdint>

namespace kelvaron::test {

struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
};

}  // namespace kelvaron::test
