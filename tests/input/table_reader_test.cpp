// The table reader over the layouts researchers hold, made from
// examples/core7.txt: each gives the pairs of the clean file (less the pairs
// it leaves out, with its count and first line), whole and in pieces; and
// each refusal names its line, column or columns.
#include "input/table_reader.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/series_order.h"
#include "input/series_reader.h"
#include "support/temp_dir.h"

namespace kelvaron {
namespace {

// The clean record: its number texts, as the file writes them, and the
// pairs today's reader gives for it.
struct Core7 {
  // Pair i's two texts sit at index i of both vectors. They are kept as text because the layouts
  // below must write the same digits again; a float printed back could differ.
  std::vector<std::string> t, x;
  SeriesStore pairs;
};

// Read once, at the first call, and shared by all the tests after that, so the references that T()
// and X() hand out stay valid for the rest of the run. The same text is read twice: by scan_series
// for the pairs and by the loop below for the number texts, so the two have to agree on which
// lines hold data.
const Core7& core7() {
  static const Core7 c = [] {
    Core7 r;
    const std::string text = test::read_file(std::string(KELVARON_SOURCE_DIR) + "/examples/core7.txt");
    scan_series(text, r.pairs);
    std::size_t at = 0;
    while (at < text.size()) {
      // The next line's start is taken as end + 1, so this relies on each line of core7.txt, the
      // last one too, closing with a line end.
      std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      if (line.empty() || line[0] == '#') continue;
      // For a line "  349.42 3.252", a is the start of 349.42, b the blank after it and c2 the
      // start of 3.252. The value runs to the end of the line, so a data line must hold two
      // numbers and nothing after the second, not even a blank.
      const std::size_t a = line.find_first_not_of(' ');
      const std::size_t b = line.find(' ', a);
      const std::size_t c2 = line.find_first_not_of(' ', b);
      r.t.push_back(line.substr(a, b - a));
      r.x.push_back(line.substr(c2));
    }
    return r;
  }();
  return c;
}

// The number of data lines in core7.txt. T() and X() index without a check up to kN - 1, and the
// expected line numbers below rest on kGap and kNa, so a change to that file has to be carried
// into these three constants.
constexpr int kN = 420;
// The pair of "349.42 3.252", line 83 of core7.txt, and of line 52.
constexpr int kGap = 80;
constexpr int kNa = 49;

const std::string& T(int i) { return core7().t[static_cast<std::size_t>(i)]; }
const std::string& X(int i) { return core7().x[static_cast<std::size_t>(i)]; }

// One line per pair, `row(i)` its text, after `head`.
std::string table(const std::string& head, const std::function<std::string(int)>& row, const char* end = "\n") {
  std::string s = head;
  for (int i = 0; i < kN; ++i) s += row(i) + end;
  return s;
}

// Changes each point, so it must be given a bare number text; a field separator has to be added
// afterwards.
std::string comma(std::string s) {
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

// The NOAA WDS-Paleo template (version 3.0) as its published form lays it
// out: "#" metadata, a "##" line per variable, the missing-value tag, then
// a tab-separated header row and the data.
std::string noaa_file(const std::string& missing_line) {
  std::string s =
      "# Core 7 benthic d18O\n"
      "#-----------------------------------------------------------------------\n"
      "#                World Data Service for Paleoclimatology, Boulder\n"
      "#                                  and\n"
      "#                     NOAA Paleoclimatology Program\n"
      "#-----------------------------------------------------------------------\n"
      "# Template Version 3.0\n"
      "# Encoding: UTF-8\n"
      "# Data lines have no #\n"
      "#------------------\n"
      "# Data_Collection\n"
      "#   Collection_Name: Core 7\n"
      "#   Time_Unit: yr BP\n"
      "#------------------\n"
      "# Variables\n"
      "#\n"
      "# Data variables follow that are preceded by \"##\" in columns one and two.\n"
      "# Variables list, one per line, shortname-tab-longname components (9 components: what, material, error, "
      "units, seasonality, archive, detail, method, C or N for Character or Numeric data)\n"
      "#\n"
      "## depth\tdepth,,,cm,,sediment,,,N\n"
      "## age\tage,,,yr BP,,sediment,,radiocarbon,N\n"
      "## d18O\tdelta 18O,Cibicidoides,,per mil VPDB,,sediment,,mass spectrometry,N\n"
      "#\n"
      "#------------------\n"
      "# Data:\n"
      "# Data lines follow (have no #)\n"
      "# Data line format - tab-delimited text, variable short name as header)\n" +
      missing_line +
      "#\n"
      "depth\tage\td18O\n";
  // Pair kNa gets -999 in place of its value. That reads as a number, so the pair is left out only
  // if the reader takes up the missing-value tag from the comments.
  for (int i = 0; i < kN; ++i)
    s += std::to_string(i + 1) + ".5\t" + T(i) + "\t" + (i == kNa ? std::string("-999") : X(i)) + "\n";
  return s;
}

// A PANGAEA tab file as its exports lay it out: the metaheader, then the
// table whose headers read "Name [unit]", with two ages.
std::string pangaea_file() {
  // The literals are split before 18O because a hex escape runs on through all hex digits that
  // follow: without the break, the 1 and 8 would become part of the escape for the last byte of
  // the delta.
  std::string s =
      "/* DATA DESCRIPTION:\n"
      "Citation:\tKelvaron, K (2024): Stable oxygen isotopes of core 7. PANGAEA, https://doi.org/10.1594/PANGAEA.0000000\n"
      "Coverage:\tLATITUDE: 54.000000 * LONGITUDE: 10.000000\n"
      "Event(s):\tCORE7 * LATITUDE: 54.000000 * LONGITUDE: 10.000000 * METHOD/DEVICE: Gravity corer (GC)\n"
      "Parameter(s):\tDEPTH, sediment/rock [m] (Depth sed) * GEOCODE\n"
      "\tAge [a BP] (Age) * METHOD/DEVICE: Age model\n"
      "\tAge [ka BP] (Age) * METHOD/DEVICE: Age model\n"
      "\tCibicidoides wuellerstorfi \xce\xb4" "18O [\xe2\x80\xb0 PDB] (C. wuellerstorfi \xce\xb4" "18O)\n"
      "License:\tCreative Commons Attribution 4.0 International (CC-BY-4.0)\n"
      "Size:\t1680 data points\n"
      "*/\n"
      "Depth sed [m]\tAge [a BP]\tAge [ka BP]\tC. wuellerstorfi \xce\xb4" "18O [\xe2\x80\xb0 PDB]\n";
  // The "Age [ka BP]" column holds 0.0 in each row, so a reader that picked the wrong one of the
  // two ages would give times that fail the comparison. The depths run from 0.100 to 0.519.
  for (int i = 0; i < kN; ++i)
    s += "0." + std::to_string(100 + i) + "\t" + T(i) + "\t" + "0.0" + "\t" + X(i) + "\n";
  return s;
}

// One case of the Layouts tests: a text made from core7, the options to read it with, and what the
// notes and pairs must then be.
struct Layout {
  // Becomes the test's name in GoogleTest, so it must be unique and made of letters, digits and
  // underscores. The old-to-young case is also recognized by it in the test body.
  const char* name;
  // A function rather than a string, so that listing the cases does not yet read core7.txt; the
  // text is built when its test runs.
  std::function<std::string()> text;
  TableOptions options;
  // Differs from options.format where that is automatic: there it is the layout the reader has to
  // find by itself.
  SeriesFormat format;             // the layout read
  // Indexes into core7, from 0, while left_out_line counts lines of the made text from 1 and is 0
  // when nothing is left out.
  std::set<int> left_out;          // pairs of core7 not in the series
  std::int64_t left_out_line = 0;  // the first one's line
  // Compared word for word. The column is named after its number only where the text has a header
  // row: "column 2 d18O" against plain "column 2".
  std::string why;                 // and why
  std::string time_label;          // "" without a header row
  std::string value_label;
  // These pairs count as read, not as left out: their time must match and their value must be NaN.
  std::set<int> nan_values = {};   // kept with a NaN value
};

// The file name set here turns up in the expected refusal messages. Without a second argument
// `more` is an empty function and is skipped.
TableOptions opts(SeriesFormat f, std::function<void(TableOptions&)> more = nullptr) {
  TableOptions o;
  o.file = "s.txt";
  o.format = f;
  if (more) more(o);
  return o;
}


std::vector<Layout> layouts() {
  // The row functions in the list capture by copy because they are called long after layouts() has
  // returned, when this local is gone.
  const auto csv = [](int i) { return T(i) + "," + X(i); };
  // A column reference holds a number from 1, or 0 and a name. The names here differ in case from
  // the headers "age" and "d18O" on purpose: matching must not depend on case.
  const auto by_name = [](TableOptions& o) {
    o.tcol = {0, "AGE"};
    o.xcol = {0, "d18o"};
    o.tcol_given = o.xcol_given = true;
  };
  return {
      // The exports researchers hold, as their tools write them.
      {"csv_empty_value",
       [=] { return table("age,d18O\n", [=](int i) { return i == kGap ? T(i) + "," : csv(i); }); },
       opts(SeriesFormat::csv), SeriesFormat::csv, {kGap}, kGap + 2, "its value (column 2 d18O) is empty", "age",
       "d18O"},
      {"csv_empty_age",
       [=] { return table("age,d18O\n", [=](int i) { return i == kGap ? "," + X(i) : csv(i); }); },
       opts(SeriesFormat::csv), SeriesFormat::csv, {kGap}, kGap + 2, "its time (column 1 age) is empty", "age",
       "d18O"},
      {"tsv_decimal_commas", [=] { return table("", [=](int i) { return comma(T(i)) + "\t" + comma(X(i)); }); },
       opts(SeriesFormat::tsv, [](TableOptions& o) { o.decimal = ','; }), SeriesFormat::tsv, {}, 0, "", "", ""},
      {"csv_three_columns",
       [=] { return table("depth,age,d18O\n", [=](int i) { return std::to_string(i) + ".25," + csv(i); }); },
       opts(SeriesFormat::csv,
            [](TableOptions& o) {
              // Columns count from 1, so 2 is the age after the depth. The notes count from 0, and
              // the same column is 1 there.
              o.tcol = {2, {}};
              o.xcol = {3, {}};
              o.tcol_given = o.xcol_given = true;
            }),
       SeriesFormat::csv, {}, 0, "", "age", "d18O"},
      {"csv_header_row", [=] { return table("age,d18O\n", csv); }, opts(SeriesFormat::automatic),
       SeriesFormat::csv, {}, 0, "", "age", "d18O"},
      {"tsv_export", [=] { return table("age\td18O\r\n", [=](int i) { return T(i) + "\t" + X(i); }, "\r\n"); },
       opts(SeriesFormat::automatic, by_name), SeriesFormat::tsv, {}, 0, "", "age", "d18O"},
      {"csv_na_on_line_52",
       [=] { return table("# Core 7\n# age,d18O\n", [=](int i) { return i == kNa ? T(i) + ",NA" : csv(i); }); },
       opts(SeriesFormat::csv), SeriesFormat::csv, {kNa}, 52, "its value (column 2) is \"NA\"", "", ""},
      {"csv_na_kept",
       [=] { return table("# age,d18O\n", [=](int i) { return i == kNa ? T(i) + ",NA" : csv(i); }); },
       opts(SeriesFormat::csv, [](TableOptions& o) { o.keep_na = true; }), SeriesFormat::csv, {}, 0, "", "", "",
       {kNa}},
      {"pangaea_export", pangaea_file,
       opts(SeriesFormat::automatic,
            [](TableOptions& o) {
              // The unit is needed: "age" alone would match both age columns and be refused, as
              // the refusal cases below show. The value is chosen by number, from 1.
              o.tcol = {0, "age [a bp]"};
              o.xcol = {4, {}};
              o.tcol_given = o.xcol_given = true;
            }),
       SeriesFormat::pangaea, {}, 0, "", "Age [a BP]", "C. wuellerstorfi \xce\xb4" "18O [\xe2\x80\xb0 PDB]"},
      // Ages old to young: read as they stand, sorted after (see below).
      {"csv_old_to_young",
       [=] {
         // Writes the pairs backwards, so that the time falls at each of the kN - 1 steps, the
         // count the test expects before it sorts.
         std::string s = "age,d18O\n";
         for (int i = kN - 1; i >= 0; --i) s += csv(i) + "\n";
         return s;
       },
       opts(SeriesFormat::csv), SeriesFormat::csv, {}, 0, "", "age", "d18O"},
      // After the archives' templates.
      {"noaa_template", [] { return noaa_file("# Missing_Values: -999\n"); },
       opts(SeriesFormat::automatic,
            [](TableOptions& o) {
              o.tcol = {0, "age"};
              o.xcol = {0, "d18O"};
              o.tcol_given = o.xcol_given = true;
            }),
       SeriesFormat::noaa, {kNa}, 31 + kNa, "its value (column 3 d18O) is \"-999\"", "age [yr BP]",
       "d18O [per mil VPDB]"},
      {"noaa_older_tag", [] { return noaa_file("# Missing_Value: -999\n"); },
       opts(SeriesFormat::noaa,
            [](TableOptions& o) {
              // The same data with the tag spelled Missing_Value, this time with the format set
              // and the columns chosen by number.
              o.tcol = {2, {}};
              o.xcol = {3, {}};
              o.tcol_given = o.xcol_given = true;
            }),
       SeriesFormat::noaa, {kNa}, 31 + kNa, "its value (column 3 d18O) is \"-999\"", "age [yr BP]",
       "d18O [per mil VPDB]"},
      // RFC 4180: quoted fields, with separators, doubled quote marks and
      // line ends inside; numbers quoted too.
      {"csv_quoted_fields",
       [=] {
         std::string s = "\"sample, id\",\"age\",\"d18O\"\r\n";
         for (int i = 0; i < kN; ++i) {
           // Three kinds of id take turns: a quoted one with doubled quote marks and a comma, one
           // with a line end inside, so that its record covers two lines, and a plain one. The
           // time is quoted and the value has blanks around it; neither may change the number
           // read.
           const std::string id = i % 3 == 0 ? "\"core \"\"7\"\", a,b\"" : i % 3 == 1 ? "\"two\r\nlines\"" : "plain";
           s += id + ",\"" + T(i) + "\", " + X(i) + " \r\n";
         }
         return s;
       },
       opts(SeriesFormat::csv,
            [](TableOptions& o) {
              o.tcol = {0, "age"};
              o.xcol = {0, "d18O"};
              o.tcol_given = o.xcol_given = true;
            }),
       SeriesFormat::csv, {}, 0, "", "age", "d18O"},
      // A byte-order mark, blank lines, a missing token of the key, tokens
      // of every case.
      {"csv_mark_blanks_tokens",
       [=] {
         // The literal is split after the mark because the a of "age" is a hex digit and would be
         // drawn into the escape. Fields are separated by semicolons, since the comma is the
         // decimal mark here.
         std::string s = "\xEF\xBB\xBF" "age;d18O\n\n";
         for (int i = 0; i < kN; ++i) {
           if (i == 10) s += "  \t \n";
           s += comma(T(i)) + ";" + (i == 20 ? " n.d. " : i == 30 ? "nan" : i == 40 ? "N/A" : comma(X(i))) + "\n";
         }
         return s;
       },
       opts(SeriesFormat::csv,
            [](TableOptions& o) {
              o.decimal = ',';
              // Added to the built-in tokens, not in place of them: "nan" and "N/A" must still
              // count as missing. The field is " n.d. " with blanks, so it has to be trimmed
              // before it is compared.
              o.missing = {"n.d."};
            }),
       SeriesFormat::csv, {20, 30, 40}, 24, "its value (column 2 d18O) is \"n.d.\"", "age", "d18O"},
  };
}

// Comparing bits makes a NaN equal to itself and tells -0.0 from 0.0, neither of which float
// comparison does.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

class Layouts : public ::testing::TestWithParam<Layout> {};

// Each piece size starts with a fresh store and notes and must give the same result. Size 0 hands
// over the whole text; size 1 cuts between any two bytes, so also inside a \r\n, a doubled quote
// mark, the byte-order mark and each number.
TEST_P(Layouts, GiveTheCleanPairs) {
  const Layout& c = GetParam();
  const std::string text = c.text();
  for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    SCOPED_TRACE(piece);
    SeriesStore store;
    TableNotes notes;
    std::optional<TableProblem> problem;
    scan_table(text, c.options, store, notes, problem, piece);
    // Stops the test here, with the reader's message shown, since the checks below mean nothing
    // after a refusal.
    ASSERT_FALSE(problem.has_value()) << problem->message;
    EXPECT_EQ(notes.format, c.format);
    EXPECT_EQ(notes.left_out, static_cast<std::int64_t>(c.left_out.size()));
    EXPECT_EQ(notes.left_out_line, c.left_out_line);
    EXPECT_EQ(notes.left_out_why, c.why);
    // An empty time_label in the case stands for a text without a header row, and the column
    // labels are then not looked at.
    EXPECT_EQ(notes.header_row, !c.time_label.empty());
    if (notes.header_row) {
      EXPECT_EQ(notes.columns[static_cast<std::size_t>(notes.tcol)].label(), c.time_label);
      EXPECT_EQ(notes.columns[static_cast<std::size_t>(notes.xcol)].label(), c.value_label);
    }
    // The reader keeps the order of the file and counts the falls in time. Sorting must bring the
    // pairs back to the order of core7, so that the comparison below works for this layout as for
    // the others, and must set the count to 0.
    if (std::string(c.name) == "csv_old_to_young") {
      EXPECT_EQ(notes.series.fall_count, kN - 1);
      sort_by_time(store, notes.series);
      EXPECT_EQ(notes.series.fall_count, 0);
    }
    const SeriesStore& clean = core7().pairs;
    std::vector<std::uint32_t> want_t, want_x, got_t, got_x;
    for (int i = 0; i < kN; ++i) {
      // Leaving the pair out of both expected vectors keeps the later ones aligned with what the
      // reader stored.
      if (c.left_out.count(i)) continue;
      want_t.push_back(bits(clean.t[static_cast<std::size_t>(i)]));
      // Compared by bits, so the reader has to store the very NaN that the NAN macro gives, not
      // just some NaN.
      want_x.push_back(c.nan_values.count(i) ? bits(NAN) : bits(clean.x[static_cast<std::size_t>(i)]));
    }
    for (std::int32_t i = 0; i < store.npts; ++i) {
      got_t.push_back(bits(store.t[static_cast<std::size_t>(i)]));
      got_x.push_back(bits(store.x[static_cast<std::size_t>(i)]));
    }
    EXPECT_EQ(got_t, want_t);
    EXPECT_EQ(got_x, want_x);
  }
}

INSTANTIATE_TEST_SUITE_P(Core7, Layouts, ::testing::ValuesIn(layouts()),
                         [](const auto& p) { return std::string(p.param.name); });

// The free format with decimal commas: a semicolon, a tab or blanks
// separate, and a comma no longer does.
TEST(DecimalCommas, TheFreeFormatReadsThemAsTodaysReaderReadsPoints) {
  for (const char* sep : {"\t", "  ", ";", " ; "}) {
    SCOPED_TRACE(sep);
    std::string text = "# age d18O\n";
    // Pair 80 becomes "349,42" and "3,252". If a comma still separated, the line would give the
    // pair 349 and 42 instead.
    for (int i = 0; i < kN; ++i) text += comma(T(i)) + sep + comma(X(i)) + "\n";
    for (std::size_t piece : {std::size_t{0}, std::size_t{5}}) {
      SeriesStore store;
      SeriesScanner scanner(store);
      // Set before the first piece is fed, so that it holds for the whole text.
      scanner.use_decimal_comma();
      const std::size_t step = piece == 0 ? text.size() : piece;
      // The last piece may be shorter: substr stops at the end of the text. Pieces of 5 cut
      // through numbers and separators, so the scanner has to carry a half-read token over to the
      // next call.
      for (std::size_t at = 0; at < text.size(); at += step) scanner.feed(std::string_view(text).substr(at, step));
      EXPECT_EQ(scanner.finish(), SeriesScan::ok);
      ASSERT_EQ(store.npts, kN);
      for (int i = 0; i < kN; ++i) {
        EXPECT_EQ(bits(store.t[static_cast<std::size_t>(i)]), bits(core7().pairs.t[static_cast<std::size_t>(i)]));
        EXPECT_EQ(bits(store.x[static_cast<std::size_t>(i)]), bits(core7().pairs.x[static_cast<std::size_t>(i)]));
      }
      // Nothing may be left over after the second number; " ; " has to count as one separator, not
      // as an empty field between two.
      EXPECT_EQ(scanner.notes().extra_count, 0);
    }
  }
  // A point is no decimal mark then: the data end at it.
  SeriesStore store;
  SeriesScanner scanner(store);
  scanner.use_decimal_comma();
  scanner.feed("1,5 2,5\n3.5 4\n");
  scanner.finish();
  // The first line gives 1.5 and 2.5. On the second, "3.5" is no number in this mode, so that line
  // adds no pair and the notes name it as the place where reading stopped.
  EXPECT_EQ(store.npts, 1);
  EXPECT_EQ(scanner.notes().stop_line, 2);
  EXPECT_EQ(scanner.notes().stop_token, "3.5");
}

TEST(SortByTime, StableWithNaNLast) {
  SeriesStore s;
  s.t = {3.0f, 1.0f, NAN, 2.0f, 1.0f, -0.0f, 0.0f};
  // Each x is its pair's index before sorting, so the expected x below spells out the order: 5 and
  // 6 (-0 and 0, which compare equal), 1 and 4 (both 1), 3, 0, then 2 with the NaN time.
  s.x = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
  s.npts = 7;
  SeriesNotes notes;
  // The falls in t as given: 3 to 1, 2 to 1 and 1 to -0. The steps into and out of the NaN do not
  // count, as comparisons with NaN are false.
  notes.fall_count = 3;
  notes.first_nan_time_line = 9;
  sort_by_time(s, notes);
  EXPECT_EQ(s.x, (std::vector<float>{5.0f, 6.0f, 1.0f, 4.0f, 3.0f, 0.0f, 2.0f}));
  EXPECT_EQ(notes.fall_count, 0);
  // The point is an index from 0 in the sorted series and moves from 2 to 6. The line refers to
  // the file, which sorting does not change, so it stays 9.
  EXPECT_EQ(notes.first_nan_time_point, 6);
  EXPECT_EQ(notes.first_nan_time_line, 9);
}

// One text the reader must refuse, with every part of the problem it has to report.
struct Refusal {
  const char* name;
  std::string text;
  TableOptions options;
  TableProblem::Kind kind;
  std::string key;  // columns: the key blamed
  // Counts from 1; 0 where the refusal concerns the file as a whole rather than one line.
  std::int64_t line;
  // The position within the line, from 1, not the number of a table column; 0 where there is none
  // to give.
  std::int64_t column;
  std::string message;
};

// x_given = false stands for a key the user did not set: the reference still holds a value, but
// with more than two columns the reader must not rely on it.
TableOptions cols(SeriesFormat f, ColumnRef t, ColumnRef x, bool t_given = true, bool x_given = true) {
  TableOptions o = opts(f);
  o.tcol = std::move(t);
  o.xcol = std::move(x);
  o.tcol_given = t_given;
  o.xcol_given = x_given;
  return o;
}

TEST(TableRefusals, NameTheLineColumnOrColumns) {
  const std::string three = "depth,age,d18O\n1,2,3\n2,3,4\n";
  const std::string two_ages = "Depth [m]\tAge [a BP]\tAge [ka BP]\tx\n1\t2\t3\t4\n";
  const Refusal cases[] = {
      {"a word among the numbers", "age,d18O\n1,2\n2, 3.5\n3, abc \n", opts(SeriesFormat::csv),
       TableProblem::Kind::field, "", 4, 4,
       "\"abc\" in column 2 d18O is neither a number nor a missing value (an empty field, NA, NaN, N/A); give "
       "further missing-value tokens with the key missing"},
      {"a decimal comma without decimal = ','", "1\t2,5\n2\t3,5\n", opts(SeriesFormat::tsv),
       TableProblem::Kind::field, "", 2, 3,
       "\"3,5\" in column 2 2,5 is neither a number nor a missing value (an empty field, NA, NaN, N/A); for decimal "
       "commas set decimal = ','"},
      {"a field after a quoted line end", "id,t,x\n\"a\nb\",1,zz\n", cols(SeriesFormat::csv, {2, {}}, {3, {}}),
       TableProblem::Kind::field, "", 3, 6,
       "\"zz\" in column 3 x is neither a number nor a missing value (an empty field, NA, NaN, N/A); give further "
       "missing-value tokens with the key missing"},
      {"three columns, none chosen", three, opts(SeriesFormat::csv), TableProblem::Kind::columns, "", 0, 0,
       "s.txt has 3 columns (1 depth, 2 age, 3 d18O): with more than two columns both tcol and xcol must be given "
       "(tcol = 2, xcol = 3, or by name), so that no column is taken for the time by its place"},
      {"three columns, one chosen", three, cols(SeriesFormat::csv, {2, {}}, {2, {}}, true, false),
       TableProblem::Kind::columns, "", 0, 0,
       "s.txt has 3 columns (1 depth, 2 age, 3 d18O): with more than two columns both tcol and xcol must be given "
       "(tcol = 2, xcol = 3, or by name), so that no column is taken for the time by its place"},
      {"a name not there", three, cols(SeriesFormat::csv, {0, "time"}, {3, {}}), TableProblem::Kind::columns,
       "tcol", 0, 0, "tcol = 'time' names no column of s.txt, which has 3 columns (1 depth, 2 age, 3 d18O)"},
      {"a number not there", three, cols(SeriesFormat::csv, {2, {}}, {4, {}}), TableProblem::Kind::columns, "xcol",
       0, 0, "xcol = 4 is not a column of s.txt, which has 3 columns (1 depth, 2 age, 3 d18O)"},
      {"a name without a header row", "1,2,3\n", cols(SeriesFormat::csv, {0, "age"}, {3, {}}),
       TableProblem::Kind::columns, "tcol", 0, 0,
       "tcol = 'age' names a column, but s.txt has 3 columns and no header row: choose its columns by number"},
      {"a name of two columns", two_ages, cols(SeriesFormat::tsv, {0, "age"}, {4, {}}), TableProblem::Kind::columns,
       "tcol", 0, 0,
       "tcol = 'age' matches 2 columns of s.txt: 2 Age [a BP] and 3 Age [ka BP]; give the name with its unit, or "
       "the number"},
      {"one column for both", three, cols(SeriesFormat::csv, {0, "age"}, {2, {}}), TableProblem::Kind::columns,
       "xcol", 0, 0, "tcol and xcol both choose column 2 age of s.txt: the value needs a column of its own"},
      {"auto and blanks", "# t x\n1 2\n2 3\n", opts(SeriesFormat::automatic), TableProblem::Kind::layout, "", 2, 0,
       "format = 'auto' cannot tell the layout from line 2 (\"1 2\"): it holds no tab (tsv) and no comma (csv), the "
       "file does not start with /* (pangaea), and its # lines hold no ## variable line or Missing_Value tag "
       "(noaa); set format, or format = 'free' for numbers separated by blanks"},
      {"a quote never closed", "t,x\n1,2\n\"2,3\n4,5\n", opts(SeriesFormat::csv), TableProblem::Kind::field, "", 3,
       0,
       "the quoted field opened on line 3 is not closed before the end of the file (a quote mark inside a quoted "
       "field is written twice)"},
      {"a metaheader never closed", "/* DATA DESCRIPTION:\nCitation:\tx\n", opts(SeriesFormat::pangaea),
       TableProblem::Kind::no_data, "", 0, 0,
       "the file ends inside its /* ... */ metaheader (it ends at a line */)"},
      {"comments alone", "\xEF\xBB\xBF# a\n# b\n", opts(SeriesFormat::noaa), TableProblem::Kind::no_data, "", 0, 0,
       "the file ends inside its comment header"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    // Pieces of 3 bytes must give the same line and position as the whole text, so both have to be
    // counted across pieces.
    for (std::size_t piece : {std::size_t{0}, std::size_t{3}}) {
      SeriesStore store;
      TableNotes notes;
      std::optional<TableProblem> problem;
      scan_table(c.text, c.options, store, notes, problem, piece);
      // The checks below read through the optional, so the test stops here if there was no
      // refusal.
      ASSERT_TRUE(problem.has_value());
      EXPECT_EQ(problem->kind, c.kind);
      EXPECT_EQ(problem->key, c.key);
      EXPECT_EQ(problem->line, c.line);
      EXPECT_EQ(problem->column, c.column);
      EXPECT_EQ(problem->message, c.message);
    }
  }
}

// A header cell matches whole first: "Age [ka BP]" picks its own column
// where "Age" matches two.
TEST(TableColumns, AWholeHeaderWinsOverANameWithoutUnit) {
  const std::string text = "Age\tAge [ka BP]\tx\n1\t2\t3\n4\t5\t6\n";
  SeriesStore store;
  TableNotes notes;
  std::optional<TableProblem> problem;
  // Blanks around the name and its case do not matter. " age " equals the whole first header,
  // which decides it before "Age [ka BP]" without its unit could make a second match.
  scan_table(text, cols(SeriesFormat::tsv, {0, " age "}, {0, "X"}), store, notes, problem);
  ASSERT_FALSE(problem.has_value()) << problem->message;
  EXPECT_EQ(notes.tcol, 0);
  // Scans into the same store and notes again: the earlier pairs must be gone, as the last check
  // expects exactly the two times 2 and 5.
  scan_table(text, cols(SeriesFormat::tsv, {0, "AGE [KA BP]"}, {3, {}}), store, notes, problem);
  ASSERT_FALSE(problem.has_value()) << problem->message;
  EXPECT_EQ(notes.tcol, 1);
  EXPECT_EQ(store.t, (std::vector<float>{2.0f, 5.0f}));
}

// Short lines lack the chosen field (missing); a time of Inf is a number.
TEST(TableFields, ShortLinesAndInfinities) {
  const std::string text = "t,x,y\n1,2,3\n2\n3,Inf,4\n-inf,5\n";
  SeriesStore store;
  TableNotes notes;
  std::optional<TableProblem> problem;
  scan_table(text, cols(SeriesFormat::csv, {1, {}}, {2, {}}), store, notes, problem);
  ASSERT_FALSE(problem.has_value()) << problem->message;
  EXPECT_EQ(store.npts, 3);
  EXPECT_EQ(notes.left_out, 1);
  EXPECT_EQ(notes.left_out_line, 3);
  EXPECT_EQ(notes.left_out_why, "its value (column 2 x) is empty");
  EXPECT_TRUE(std::isinf(store.x[1]));
  EXPECT_TRUE(std::isinf(store.t[2]) && store.t[2] < 0.0f);
}

}  // namespace
}  // namespace kelvaron
