// Gradual underflow for the code whose proofs assume it.
//
// The rounding model and the proofs of the exact windows (stats/
// window_exact.h, stats/window_sums.h) take subnormal operands and results as
// IEEE 754 defines them.  A process may run with flush-to-zero (results below
// the least normal become zero) or denormals-are-zero (subnormal operands
// read as zero) set: a library built with -ffast-math sets both when it is
// loaded, into the Python process, say.  GradualUnderflow clears both for its
// lifetime and restores the control register after.  On x86-64 they are
// MXCSR's bits 15 (FTZ) and 6 (DAZ); on AArch64, FPCR's FZ (bit 24); other
// machines are left as they are.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kelvaron {

#if defined(__x86_64__) || defined(__SSE2__)
constexpr std::uint64_t kFlushBits = 0x8040u;  // FTZ | DAZ
inline std::uint64_t fp_control() { return _mm_getcsr(); }
inline void set_fp_control(std::uint64_t v) { _mm_setcsr(static_cast<unsigned>(v)); }
#elif defined(__aarch64__)
constexpr std::uint64_t kFlushBits = std::uint64_t{1} << 24;  // FZ
inline std::uint64_t fp_control() {
  std::uint64_t v;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(v));
  return v;
}
inline void set_fp_control(std::uint64_t v) { __asm__ __volatile__("msr fpcr, %0" : : "r"(v)); }
#else
constexpr std::uint64_t kFlushBits = 0;
inline std::uint64_t fp_control() { return 0; }
inline void set_fp_control(std::uint64_t) {}
#endif

class GradualUnderflow {
 public:
  GradualUnderflow() : saved_(fp_control()) {
    if ((saved_ & kFlushBits) != 0) set_fp_control(saved_ & ~kFlushBits);
  }
  ~GradualUnderflow() {
    if ((saved_ & kFlushBits) != 0) set_fp_control(saved_);
  }
  GradualUnderflow(const GradualUnderflow&) = delete;
  GradualUnderflow& operator=(const GradualUnderflow&) = delete;

 private:
  std::uint64_t saved_;
};

}  // namespace kelvaron
