// What the NaN rule of the exact windows (window_sums.h) takes from the
// platform rather than from the arithmetic model: widening a single NaN
// keeps its sign and payload and sets the quiet bit, and narrowing the
// double back gives the single with the quiet bit set.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "base/fp_model.h"

namespace kelvaron {
namespace {

TEST(NanConversions, WideningQuietsAndKeepsSignAndPayloadNarrowingKeepsThem) {
  const std::uint32_t payloads[] = {0x000001u, 0x000002u, 0x001234u, 0x200000u, 0x3FFFFFu,
                                    0x400000u, 0x400001u, 0x5A5A5Au, 0x7FFFFFu};
  for (const std::uint32_t sign : {0u, 0x80000000u}) {
    for (const std::uint32_t payload : payloads) {
      const std::uint32_t b = sign | 0x7F800000u | payload;  // signalling below 0x400000
      volatile float f = std::bit_cast<float>(b);
      const double w = wide(f);
      const std::uint64_t want = static_cast<std::uint64_t>(sign) << 32 | 0x7FF8000000000000u |
                                 static_cast<std::uint64_t>(payload & 0x3FFFFFu) << 29;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(w), want) << std::hex << b;
      volatile double vw = w;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(single(vw)), b | 0x00400000u) << std::hex << b;
    }
  }
}

}  // namespace
}  // namespace kelvaron
