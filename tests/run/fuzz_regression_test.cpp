// Inputs on which a fuzz target (fuzz/) once stopped, kept as spot tests
// beside their copies in the seed corpus.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "common/number_format.h"
#include "input/series_reader.h"

namespace kelvaron {
namespace {

// fuzz/corpus/series/crash_bom_only.txt: a byte-order mark is not a line
// of its own; the file is empty after it and ends inside the header.
TEST(FuzzRegression, SeriesOfAByteOrderMarkAlone) {
  struct Case {
    std::string text;
    SeriesScan scan;
    std::int32_t npts;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF", SeriesScan::eof_in_header, 0},
      {"\xEF\xBB\xBF#x\n", SeriesScan::eof_in_header, 0},
      {"\xEF\xBB\xBF\n", SeriesScan::ok, 0},
      {"\xEF\xBB\xBF" "1 2\n", SeriesScan::ok, 1},
      // Only a mark at the very start is skipped.
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "1 2\n", SeriesScan::ok, 0},
  };
  for (const Case& c : cases) {
    SeriesStore store;
    EXPECT_EQ(scan_series(c.text, store), c.scan) << c.text;
    EXPECT_EQ(store.npts, c.npts) << c.text;
  }
}

// fuzz/corpus/number_format/crash_80_3.bin (bits 42A0A2A0): two digits
// before the point, seven after.
TEST(FuzzRegression, HeaderNumberWithTwoIntegerDigits) {
  EXPECT_EQ(format_header_number(std::bit_cast<float>(std::uint32_t{0x42A0A2A0})), "80.3176270");
  EXPECT_EQ(format_header_number(-std::bit_cast<float>(std::uint32_t{0x42A0A2A0})), "-80.3176270");
}

}  // namespace
}  // namespace kelvaron
