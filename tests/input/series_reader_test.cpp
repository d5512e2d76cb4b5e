#include "input/series_reader.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kelvaron {
namespace {

struct Pair {
  float t, x;
};

std::vector<Pair> pairs_of(const SeriesStore& s) {
  std::vector<Pair> v;
  for (int i = 0; i < s.npts; ++i) v.push_back({s.t[static_cast<std::size_t>(i)], s.x[static_cast<std::size_t>(i)]});
  return v;
}

struct ScanCase {
  const char* name;
  const char* text;
  std::vector<Pair> expected;
};

class ScanSeries : public ::testing::TestWithParam<ScanCase> {};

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
  // The same pairs from the text cut into small pieces.
  for (std::size_t piece : {1u, 2u, 3u, 7u}) {
    SeriesStore cut;
    ASSERT_EQ(scan_series(c.text, cut, nullptr, piece), SeriesScan::ok);
    EXPECT_EQ(cut.t, store.t) << piece;
    EXPECT_EQ(cut.x, store.x) << piece;
  }
}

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
  EXPECT_EQ(store.npts, 25001);
}

TEST(ScanSeries, MorePairsThanTheCountHoldsAreRefusedNotWrapped) {
  // kMaxPairs itself (2^31 - 1) needs 17 GB of pairs; a small cap shows the
  // rule: exactly the cap is read, one pair more is refused, whether the
  // pair is a plain line or one split over two lines.
  for (const char* last : {"9 9\n", "9\n9\n"}) {
    SCOPED_TRACE(last);
    SeriesStore store;
    SeriesScanner at_cap(store, 3);
    at_cap.feed("1 1\n2 2\n3 3\n");
    EXPECT_EQ(at_cap.finish(), SeriesScan::ok);
    EXPECT_EQ(store.npts, 3);
    SeriesScanner over(store, 3);
    over.feed("1 1\n2 2\n3 3\n");
    over.feed(last);
    EXPECT_EQ(over.finish(), SeriesScan::too_many_pairs);
    EXPECT_EQ(store.npts, 3);
  }
}

}  // namespace
}  // namespace kelvaron

namespace kelvaron {
namespace {

// The scan of a text handed over in pieces: result, pairs (bits) and notes.
struct Scanned {
  SeriesScan result;
  std::vector<std::uint32_t> bits;
  SeriesNotes notes;
};

Scanned scan_in_pieces(std::string_view text, std::size_t piece) {
  Scanned s;
  SeriesStore store;
  s.result = scan_series(text, store, &s.notes, piece);
  for (std::size_t i = 0; i < static_cast<std::size_t>(store.npts); ++i) {
    s.bits.push_back(std::bit_cast<std::uint32_t>(store.t[i]));
    s.bits.push_back(std::bit_cast<std::uint32_t>(store.x[i]));
  }
  return s;
}

void expect_same(const Scanned& a, const Scanned& b) {
  EXPECT_EQ(a.result, b.result);
  EXPECT_EQ(a.bits, b.bits);
  const SeriesNotes& p = a.notes;
  const SeriesNotes& q = b.notes;
  EXPECT_EQ(p.stop_line, q.stop_line);
  EXPECT_EQ(p.stop_token, q.stop_token);
  EXPECT_EQ(p.unread_lines, q.unread_lines);
  EXPECT_EQ(p.hint, q.hint);
  EXPECT_EQ(p.bare_cr, q.bare_cr);
  EXPECT_EQ(p.one_number_line, q.one_number_line);
  EXPECT_EQ(p.one_number_partner, q.one_number_partner);
  EXPECT_EQ(p.one_number_count, q.one_number_count);
  EXPECT_EQ(p.extra_line, q.extra_line);
  EXPECT_EQ(p.extra_count, q.extra_count);
  EXPECT_EQ(p.extra_with_comma, q.extra_with_comma);
  EXPECT_EQ(p.dropped_line, q.dropped_line);
  EXPECT_EQ(p.first_nan_time_point, q.first_nan_time_point);
  EXPECT_EQ(p.first_nan_time_line, q.first_nan_time_line);
  EXPECT_EQ(p.first_fall_point, q.first_fall_point);
  EXPECT_EQ(p.first_fall_line, q.first_fall_line);
  EXPECT_EQ(p.fall_count, q.fall_count);
}

std::vector<std::string> fixture_texts() {
  std::vector<std::string> texts;
  const std::string dir = std::string(KELVARON_SOURCE_DIR) + "/tests/driver/warning_cases/";
  for (const char* name : {"na_missing_value", "header_without_hash", "header_blank_before_hash",
                           "empty_line_in_header", "spreadsheet_export", "cr_only_line_ends", "decimal_commas",
                           "thousands_separator", "one_number_line", "third_column", "last_single_number",
                           "falling_times", "nan_time", "clean"}) {
    texts.push_back(test::read_file(dir + name + ".txt"));
    EXPECT_FALSE(texts.back().empty()) << name;
  }
  texts.push_back(test::read_file(std::string(KELVARON_SOURCE_DIR) + "/examples/core7.txt"));
  return texts;
}

// The file is read in pieces; however it is cut, the scan is the same.
TEST(ScanSeriesInPieces, AnyCuttingGivesTheSamePairsAndNotes) {
  std::vector<std::string> texts = fixture_texts();
  for (const char* t : {"", "\xEF\xBB\xBF", "\xEF\xBB\xBF# h\r\n1 2\r\n", "# h\r1 2\r3 4\r", "1\n,2\n", "8,,\n2*\n9 /\n",
                        "1 2\n3\n", "1\n\n  \n2 3 4\n", "1 2\r\r\n3 4\r", "1 2\n# h\n3 4\n", "1 2 x\n1,5 6\n"})
    texts.emplace_back(t);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    const Scanned whole = scan_in_pieces(text, 0);
    for (std::size_t piece : {1u, 2u, 3u, 7u, 64u, 4096u}) {
      SCOPED_TRACE(piece);
      expect_same(scan_in_pieces(text, piece), whole);
    }
  }
}

// Lines longer than the most the scanner holds are taken in parts cut after
// a separator; the parts must read as the whole line would.
TEST(ScanSeriesInPieces, LinesLongerThanAMebibyte) {
  const std::string blanks(std::size_t{3} << 19, ' ');
  const std::string digits = "0." + std::string(std::size_t{3} << 19, '3');
  const std::string texts[] = {
      "1 2" + blanks + "3\n4 5\n6 7\n",       // a number after the pair, far along its line
      "1" + blanks + "\n2\n3 4\n",             // a pair over two lines
      "1" + blanks + "," + blanks + "2\n",     // a comma between blanks
      "# " + blanks + "x\n1 2\n",              // a comment line
      digits + " " + digits + "\n1 2\n",       // numbers of 1.5 million digits
      "1 2\n" + blanks + "x" + blanks + "\n3 4\n",  // text that ends the data
      "1 2\n3 x\n" + blanks + "4\n" + blanks + "\n5\n",
  };
  for (const std::string& text : texts) {
    const Scanned whole = scan_in_pieces(text, 0);
    EXPECT_FALSE(whole.bits.empty());
    for (std::size_t piece : {std::size_t{7}, std::size_t{4096}, (std::size_t{1} << 20) - 3, std::size_t{1} << 20}) {
      SCOPED_TRACE(piece);
      expect_same(scan_in_pieces(text, piece), whole);
    }
  }
}

// What the scanner notes, on layouts where each note matters.
TEST(ScanSeriesNotes, RecordTheLinesToBlame) {
  SeriesNotes n;
  SeriesStore s;
  ASSERT_EQ(scan_series("# h\n1 2\n3\n\n4 9\n5 6 7\n8 9 10\nNA 1\n\n x\n", s, &n), SeriesScan::ok);
  EXPECT_EQ(s.npts, 4);
  EXPECT_EQ(n.one_number_line, 3);
  EXPECT_EQ(n.one_number_partner, 5);
  EXPECT_EQ(n.one_number_count, 1);
  EXPECT_EQ(n.extra_line, 5);  // the 9 after the partner value
  EXPECT_EQ(n.extra_count, 3);
  EXPECT_EQ(n.stop_line, 8);
  EXPECT_EQ(n.stop_token, "NA");
  EXPECT_EQ(n.unread_lines, 1);
  EXPECT_EQ(n.hint, StopHint::missing_value);
  EXPECT_EQ(n.dropped_line, 0);

  ASSERT_EQ(scan_series("1 2\n3 1\nnan 4\n2 5\n7\n", s, &n), SeriesScan::ok);
  EXPECT_EQ(n.first_nan_time_point, 2);
  EXPECT_EQ(n.first_nan_time_line, 3);
  EXPECT_EQ(n.first_fall_point, -1);  // a NaN neither rises nor falls
  EXPECT_EQ(n.dropped_line, 5);
  EXPECT_EQ(n.stop_line, 0);

  ASSERT_EQ(scan_series("5 1\n4 1\n6 1\n3 1\n", s, &n), SeriesScan::ok);
  EXPECT_EQ(n.first_fall_point, 1);
  EXPECT_EQ(n.first_fall_line, 2);
  EXPECT_EQ(n.fall_count, 2);

  // Text after a pair that is no number is a remark, not an extra value.
  ASSERT_EQ(scan_series("3.0 2.5 # remark\n4 5 ! note\n", s, &n), SeriesScan::ok);
  EXPECT_EQ(n.extra_count, 0);

  ASSERT_EQ(scan_series("# h\r1 2\r", s, &n), SeriesScan::eof_in_header);
  EXPECT_TRUE(n.bare_cr);
}

}  // namespace
}  // namespace kelvaron
