// eform_sweep [STEP [THREADS]]: checks format_eform against the C library's
// %.5E on the finite single-precision values whose bit patterns are
// multiples of STEP (default 1: all 2^32 patterns, both signs), moving the
// library's d.ddddd digits into the 0.dddddd form.  Prints the count checked
// and the first mismatches; exit status 1 on any mismatch.
//
// A verification tool, not a benchmark: with STEP 1 it runs for minutes.
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "common/number_format.h"

namespace {

// The E-form field expected for v, from %.5E of v widened (exact).
void expected_field(float v, char* field) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5E", static_cast<double>(v));
  const bool neg = text[0] == '-';
  const char* d = text + (neg ? 1 : 0);  // "d.dddddE+XX"
  int e = std::atoi(d + 8);
  if (d[0] != '0') e += 1;  // d.ddddd x 10^x is 0.dddddd x 10^(x+1); zero keeps E+00
  char* p = field;
  *p++ = neg ? '-' : '0';
  *p++ = '.';
  *p++ = d[0];
  std::memcpy(p, d + 2, 5);
  p += 5;
  *p++ = 'E';
  *p++ = e < 0 ? '-' : '+';
  const int a = e < 0 ? -e : e;
  *p++ = static_cast<char>('0' + a / 10);
  *p = static_cast<char>('0' + a % 10);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t step = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : std::thread::hardware_concurrency();
  if (step == 0 || threads == 0) return 2;
  std::atomic<std::uint64_t> checked{0}, mismatches{0};
  std::mutex print;
  const std::uint64_t count = ((std::uint64_t{1} << 32) + step - 1) / step;
  auto work = [&](unsigned id) {
    std::uint64_t mine = 0;
    for (std::uint64_t i = id; i < count; i += threads) {
      const auto bits = static_cast<std::uint32_t>(i * step);
      const float v = std::bit_cast<float>(bits);
      if (!std::isfinite(v)) continue;
      char got[kelvaron::kEFormWidth], want[kelvaron::kEFormWidth];
      kelvaron::format_eform(v, got);
      expected_field(v, want);
      ++mine;
      if (std::memcmp(got, want, sizeof got) != 0) {
        if (mismatches++ < 20) {
          std::lock_guard<std::mutex> lock(print);
          std::printf("bits %08X (%.9g): got %.12s, want %.12s\n", bits, static_cast<double>(v), got, want);
        }
      }
    }
    checked += mine;
  };
  std::vector<std::thread> pool;
  for (unsigned id = 0; id < threads; ++id) pool.emplace_back(work, id);
  for (std::thread& t : pool) t.join();
  std::printf("checked %llu finite values, %llu mismatches\n", static_cast<unsigned long long>(checked.load()),
              static_cast<unsigned long long>(mismatches.load()));
  return mismatches == 0 ? 0 : 1;
}
