// The constants of the Lanczos sum (log_gamma.h), shared by gammln_s and the
// vector form gammln_v (numlib/log_gamma_vector.h), so both take the same
// bits.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace kelvaron::lanczos {

constexpr double from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// The constants are taken bit for bit; the decimal values are for reading.
inline constexpr double kHalf = from_bits(0x3FE0000000000000);    // 0.5
inline constexpr double kOffset = from_bits(0x4016000000000000);  // 5.5
inline constexpr double kC0 = from_bits(0x3FF00000000D0EC7);      // 1.000000000190015
inline constexpr std::array<double, 6> kC = {
    from_bits(0x40530B869F76170A),  //  76.18009172947146
    from_bits(0xC055A0572B143656),  // -86.50532032941678
    from_bits(0x4038039BF13B4CC6),  //  24.01409824083091
    from_bits(0xBFF3B5348DCDCC8C),  //  -1.231739572450155
    from_bits(0x3F53CD7319EC12D8),  //   0.001208650973866179
    from_bits(0xBED6A1181C0E9888),  //  -5.395239384953e-06
};
// One unit in the last place above the double nearest sqrt(2 pi)
// (0x40040D931FF62705); the stored value, not a computed root, is the one
// the results depend on.
inline constexpr double kScale = from_bits(0x40040D931FF62706);  // 2.5066282746310007

}  // namespace kelvaron::lanczos
