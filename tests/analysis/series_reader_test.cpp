/*
 * Runs scan_series on short literal texts and checks the result it returns and the pairs it leaves
 * in a SeriesStore. Cases that a plain list of numbers can express share one parameterized body,
 * which copies the store out through pairs_of and compares it element by element. NaN, rounding, a
 * text that ends inside its header and a long series have tests of their own, since they need
 * other checks or another expected result.
 */
#include "analysis/series_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kelvaron {
namespace {

struct Pair {
  float t, x;
};

// Takes the length from npts, so t and x must each hold at least that many elements.
std::vector<Pair> pairs_of(const SeriesStore& s) {
  std::vector<Pair> v;
  for (int i = 0; i < s.npts; ++i) v.push_back({s.t[static_cast<std::size_t>(i)], s.x[static_cast<std::size_t>(i)]});
  return v;
}

// The name becomes the suffix of the generated test's name, so it must be unique in the table and
// free of blanks and dashes.
struct ScanCase {
  const char* name;
  const char* text;
  std::vector<Pair> expected;
};

class ScanSeries : public ::testing::TestWithParam<ScanCase> {};

// The floats are compared exactly, so a NaN can't stand in the table: it would differ even from
// itself. The size is asserted first because the loop indexes both vectors.
TEST_P(ScanSeries, ReadsThePairs) {
  const ScanCase& c = GetParam();
  SeriesStore store;
  ASSERT_EQ(scan_series(c.text, store), SeriesScan::ok);
  const std::vector<Pair> got = pairs_of(store);
  ASSERT_EQ(got.size(), c.expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].t, c.expected[i].t) << "pair " << i + 1;
    EXPECT_EQ(got[i].x, c.expected[i].x) << "pair " << i + 1;
  }
}

// A bad token or a later hash line still gives ok: the scan keeps the pairs before it and drops a
// half-read one, so "3 abc" leaves only {1, 2}. In the repeat forms, 2*0.5 fills both places of a
// pair, 3*1 loses its third copy, and 2* with no value skips both places, leaving {0, 0}.
INSTANTIATE_TEST_SUITE_P(
    FreeFormat, ScanSeries,
    ::testing::Values(
        // The example of the format: the 0.2 is ignored, the lone 6.0 at the end dropped.
        ScanCase{"example", "# Core 7, depth series\n# age   value\n0.0   3.21\n1.5,3.40\n\n3.0  3.10  0.2\n4.5\n3.05\n6.0\n",
                 {{0.0f, 3.21f}, {1.5f, 3.40f}, {3.0f, 3.10f}, {4.5f, 3.05f}}},
        ScanCase{"no_header", "1 2\n3 4\n", {{1, 2}, {3, 4}}},
        ScanCase{"empty_line_after_header", "# h\n\n1 2\n3 4\n", {{1, 2}, {3, 4}}},
        ScanCase{"header_then_empty_line_only", "# h\n\n", {}},
        ScanCase{"indented_hash_ends_data_at_once", "# h\n # not a comment\n1 2\n", {}},
        ScanCase{"third_number_ignored", "1 2 3\n", {{1, 2}}},
        ScanCase{"pair_over_two_lines", "1\n2\n", {{1, 2}}},
        ScanCase{"hash_line_ends_data", "1 2\n3 4\n# later\n5 6\n", {{1, 2}, {3, 4}}},
        ScanCase{"last_single_number_dropped", "1 2\n3\n", {{1, 2}}},
        ScanCase{"text_after_pair_ignored", "3.0 2.5 # remark\n4 5\n", {{3.0f, 2.5f}, {4, 5}}},
        ScanCase{"number_forms", "12 -0.5\n1.5E3 2.0D-1\n+.5 5.\n1e-2 -3d+1\n",
                 {{12, -0.5f}, {1500, 0.2f}, {0.5f, 5}, {0.01f, -30}}},
        ScanCase{"tabs_and_comma_with_blanks", "1\t2\n3 , 4\n5,6\n", {{1, 2}, {3, 4}, {5, 6}}},
        ScanCase{"repeat_form", "2*0.5\n3*1\n", {{0.5f, 0.5f}, {1, 1}}},
        ScanCase{"null_values_stay_zero", ",7\n8,,\n2*\n", {{0, 7}, {8, 0}, {0, 0}}},
        ScanCase{"slash_ends_the_read", "9 /\n/\n1 2\n", {{9, 0}, {0, 0}, {1, 2}}},
        ScanCase{"bad_token_ends_data", "1 2\n3 abc\n5 6\n", {{1, 2}}},
        ScanCase{"number_glued_to_text_is_not_a_number", "1 2\n3 4x\n", {{1, 2}}},
        ScanCase{"crlf_line_ends", "# h\r\n1 2\r\n\r\n3 4\r\n", {{1, 2}, {3, 4}}},
        ScanCase{"no_final_line_end", "1 2\n3 4", {{1, 2}, {3, 4}}},
        ScanCase{"blank_lines_between_numbers", "1\n\n   \n2\n", {{1, 2}}},
        ScanCase{"comma_on_next_line_is_a_separator", "1\n,2\n", {{1, 2}}},
        ScanCase{"byte_order_mark_before_the_header", "\xEF\xBB\xBF# h\n1 2\n", {{1, 2}}},
        ScanCase{"zero_repeat_count_is_not_a_number", "1 2\n0*5\n", {{1, 2}}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// NaN compares unequal to everything, so isnan and signbit check it and its sign. The fifth pair
// shows that reading goes on after these values.
TEST(ScanSeries, NaNAndInfinityAreValuesNotTheEndOfTheData) {
  SeriesStore store;
  ASSERT_EQ(scan_series("1 NaN\n2 -inf\n3 Infinity\n-NAN 4\n5 6\n", store), SeriesScan::ok);
  ASSERT_EQ(store.npts, 5);
  EXPECT_TRUE(std::isnan(store.x[0]) && !std::signbit(store.x[0]));
  EXPECT_EQ(store.x[1], -std::numeric_limits<float>::infinity());
  EXPECT_EQ(store.x[2], std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(store.t[3]) && std::signbit(store.t[3]));
  EXPECT_EQ(store.t[4], 5.0f);
}

// 16777219 lies halfway between 16777218 and 16777220 and goes up to the even one, so the two ties
// round in opposite directions.
TEST(ScanSeries, ConvertsToTheNearestFloat) {
  SeriesStore store;
  // 16777217 lies halfway between two floats and goes to the even one;
  // 0.1 and 1e-45 are rounded correctly; 1e39 overflows to Inf.
  ASSERT_EQ(scan_series("16777217 0.1\n1e-45 1e39\n16777219 -1e39\n", store), SeriesScan::ok);
  ASSERT_EQ(store.npts, 3);
  EXPECT_EQ(store.t[0], 16777216.0f);
  EXPECT_EQ(store.x[0], 0.1f);
  EXPECT_EQ(store.t[1], std::numeric_limits<float>::denorm_min());
  EXPECT_EQ(store.x[1], std::numeric_limits<float>::infinity());
  EXPECT_EQ(store.t[2], 16777220.0f);
  EXPECT_EQ(store.x[2], -std::numeric_limits<float>::infinity());
}

// A header line without a line end counts as header too.
TEST(ScanSeries, EndOfFileInsideTheHeaderIsReported) {
  SeriesStore store;
  EXPECT_EQ(scan_series("", store), SeriesScan::eof_in_header);
  EXPECT_EQ(scan_series("# only\n# comments\n", store), SeriesScan::eof_in_header);
  EXPECT_EQ(scan_series("# no line end", store), SeriesScan::eof_in_header);
}

// The store once held 25000 pairs and refused a longer series; now any
// length is read.
TEST(ScanSeries, HasNoCapOnThePairs) {
  std::string text;
  for (int i = 0; i < 25001; ++i) text += std::to_string(i) + " 1\n";
  SeriesStore store;
  ASSERT_EQ(scan_series(text, store), SeriesScan::ok);
  EXPECT_EQ(store.npts, 25001);
  EXPECT_EQ(store.t.back(), 25000.0f);
  // A trailing half pair does not count.
  EXPECT_EQ(scan_series(text + "7\n", store), SeriesScan::ok);
  // The same store is filled again, so the count must start afresh and not grow to 50002.
  EXPECT_EQ(store.npts, 25001);
}

}  // namespace
}  // namespace kelvaron
