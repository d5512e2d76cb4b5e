// parse_sweep [STEP [THREADS]]: checks parse_real against the C library's
// strtof on the decimals of the finite single-precision values whose bit
// patterns are multiples of STEP (default 1: all 2^32 patterns, both
// signs): each value's E-form field (six digits, as the result file writes
// it), its shortest round-trip form of nine digits (%.9g), and the
// seventeen-digit form of its midpoint with the next float up (%.16e of the
// exact midpoint, which lands on either side of it or on it).  Prints the
// count checked and the first mismatches; exit status 1 on any mismatch.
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
#include <string_view>
#include <thread>
#include <vector>

#include "input/real_number.h"
#include "common/number_format.h"

namespace {

bool agrees(const char* text, std::size_t size, std::uint32_t bits, std::mutex& print,
            std::atomic<std::uint64_t>& mismatches) {
  float got = 0.0f;
  const bool ok = kelvaron::parse_real(std::string_view(text, size), got);
  const std::string copy(text, size);
  const float want = std::strtof(copy.c_str(), nullptr);
  if (ok && std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(want)) return true;
  if (mismatches++ < 20) {
    std::lock_guard<std::mutex> lock(print);
    std::printf("bits %08X: '%s' gives %08X, strtof %08X\n", bits, copy.c_str(), std::bit_cast<std::uint32_t>(got),
                std::bit_cast<std::uint32_t>(want));
  }
  return false;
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
    char text[64];
    for (std::uint64_t i = id; i < count; i += threads) {
      const auto bits = static_cast<std::uint32_t>(i * step);
      const float v = std::bit_cast<float>(bits);
      if (!std::isfinite(v)) continue;
      kelvaron::format_eform(v, text);
      std::size_t n = kelvaron::kEFormWidth;
      agrees(text, n, bits, print, mismatches);
      n = static_cast<std::size_t>(std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v)));
      agrees(text, n, bits, print, mismatches);
      const float next = std::nextafter(v, v < 0.0f ? -INFINITY : INFINITY);
      const double mid = 0.5 * (static_cast<double>(v) + static_cast<double>(next));  // exact, or Inf
      n = static_cast<std::size_t>(std::snprintf(text, sizeof text, "%.16e", mid));
      if (std::isfinite(mid)) agrees(text, n, bits, print, mismatches);
      mine += 3;
    }
    checked += mine;
  };
  std::vector<std::thread> pool;
  for (unsigned id = 0; id < threads; ++id) pool.emplace_back(work, id);
  for (std::thread& t : pool) t.join();
  std::printf("checked %llu decimals, %llu mismatches\n", static_cast<unsigned long long>(checked.load()),
              static_cast<unsigned long long>(mismatches.load()));
  return mismatches == 0 ? 0 : 1;
}
