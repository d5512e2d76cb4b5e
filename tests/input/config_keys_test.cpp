// The table of configuration keys, and the reader driven by a table: lists
// of numbers and of texts are read through a table of the tests' own, since
// the program's table has no list key yet.
#include "input/config_keys.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/config_reader.h"

namespace kelvaron {
namespace {

// The table is compared by position, so a key added, removed or moved in config_keys() needs the
// same change in both the joined name list and rows. Two lookups at the end check how a name is
// matched.
TEST(ConfigKeys, TheProgramsKeys) {
  // The names come in table order, separated by commas, with "and" before the last one.
  EXPECT_EQ(key_names(),
            "tseg, fnin, alpha, fnout, varconf, anchor, tstep, tstart, npmin, ends, stats, quantiles, variance, "
            "format, tcol, xcol, decimal, missing, na, order, outformat and strict");
  struct Row {
    const char* name;
    KeyType type;
    // This is the default as default_text() prints it: a text keeps its apostrophes, so an empty
    // one is '' and not blank, a list without a default is "none", and tstart shows nan.
    const char* default_text;
    // Only whether the entry's needed text is empty gets compared, not its wording. Here fnin and
    // fnout are the two keys that have one.
    bool needed;
  };
  const Row rows[] = {
      {"tseg", KeyType::real, "0.0", false},     {"fnin", KeyType::text, "''", true},
      {"alpha", KeyType::real, "0.05", false},   {"fnout", KeyType::text, "''", true},
      {"varconf", KeyType::flag, "true", false}, {"anchor", KeyType::text, "'forward'", false},
      {"tstep", KeyType::real, "0.0", false},    {"tstart", KeyType::real, "nan", false},
      {"npmin", KeyType::real, "1.0", false},    {"ends", KeyType::text, "''", false},
      {"stats", KeyType::text_list, "none", false}, {"quantiles", KeyType::real_list, "none", false},
      {"variance", KeyType::text, "'single'", false},
      {"format", KeyType::text, "'free'", false},  {"tcol", KeyType::column, "1", false},
      {"xcol", KeyType::column, "2", false},       {"decimal", KeyType::text, "'.'", false},
      {"missing", KeyType::text_list, "none", false}, {"na", KeyType::text, "'skip'", false},
      {"order", KeyType::text, "'index'", false},  {"outformat", KeyType::text, "'gnuplot'", false},
      {"strict", KeyType::flag, "false", false},
  };
  // A size mismatch must end the test here, because the loop indexes config_keys() by the length
  // of rows and could otherwise read past its end.
  ASSERT_EQ(config_keys().size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const ConfigKey& k = config_keys()[i];
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(k.name, rows[i].name);
    EXPECT_EQ(k.type, rows[i].type);
    EXPECT_EQ(default_text(k), rows[i].default_text);
    EXPECT_EQ(!k.needed.empty(), rows[i].needed);
    EXPECT_FALSE(k.help.empty());
  }
  // Entry 4, counted from 0, is varconf. Comparing addresses shows that the lookup ignores case
  // and returns a pointer into the table itself, not to a copy. The next check shows that a longer
  // word which merely starts with a key's name does not match.
  EXPECT_EQ(find_config_key("VarConf"), &config_keys()[4]);
  EXPECT_EQ(find_config_key("varconfx"), nullptr);
}

// The added statistics' keys: what each check takes, refuses and warns of.
TEST(ConfigKeys, TheStatisticsKeys) {
  struct Case {
    const char* text;
    const char* error;    // a part of the refusal, or "" when read
    const char* warning;  // a part of the warning, or ""
  };
  // Names of statistics and variances match in any case, so 'AR1' is read, and 'sd', 'SD' counts
  // as a repeat. The bounds 0 and 1 are valid probabilities, while 1.5 and NaN are refused. Giving
  // quantiles without asking for them in stats only warns, but asking for them without
  // probabilities is an error.
  const Case cases[] = {
      {"&cfg stats = 'median', 'AR1', quantiles = 0.05 /", "", "quantiles are written only with"},
      {"&cfg stats = 'quantiles', quantiles = 0, 0.5, 1 /", "", ""},
      {"&cfg stats = 'quantiles' /", "needs the probabilities", ""},
      {"&cfg stats = 'mode' /", "stats = 'mode' is not a statistic; the statistics are 'sd', 'min'", ""},
      {"&cfg stats = 'sd', 'SD' /", "stats names 'SD' twice", ""},
      {"&cfg stats = 'quantiles', quantiles = 0.5, 1.5 /", "holds a probability outside 0 to 1", ""},
      {"&cfg stats = 'quantiles', quantiles = NaN /", "holds a probability outside 0 to 1", ""},
      {"&cfg variance = 'Exact' /", "", ""},
      {"&cfg variance = 'pop' /", "is not a variance", ""},
      // The mean's limits need alpha whatever varconf says.
      {"&cfg varconf = F, alpha = 2 /", "", ""},
      {"&cfg varconf = F, alpha = 2, stats = 'meanci' /", "alpha must lie strictly between 0 and 1 for the mean's", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new Cfg and new notes for each case keep settings and warnings from carrying over to the
    // next one.
    Cfg cfg;
    ConfigNotes notes;
    const std::optional<ConfigError> e = parse_config(c.text, cfg, &notes);
    if (*c.error == '\0') {
      EXPECT_FALSE(e.has_value()) << e->message;
    } else {
      // The assertion has to come before e is dereferenced, since the optional is empty when the
      // text was accepted.
      ASSERT_TRUE(e.has_value());
      EXPECT_NE(e->message.find(c.error), std::string::npos) << e->message;
    }
    // An empty warning text is a check too: no warning may be recorded, and this holds for the
    // refused cases as well.
    if (*c.warning == '\0') {
      EXPECT_TRUE(notes.warnings.empty());
    } else {
      ASSERT_EQ(notes.warnings.size(), 1u);
      EXPECT_NE(notes.warnings[0].text.find(c.warning), std::string::npos) << notes.warnings[0].text;
    }
  }
}

// Read, stored nowhere: the values come back as read_group gives them.
constexpr ConfigKey kTestKeys[] = {
    {.name = "tseg", .type = KeyType::real, .field = {}, .example = "1", .help = "a number"},
    {.name = "q", .type = KeyType::real_list, .field = {}, .example = "0.5", .help = "numbers"},
    {.name = "names", .type = KeyType::text_list, .field = {}, .example = "'a'", .help = "texts"},
    {.name = "flag", .type = KeyType::flag, .field = {}, .example = "T", .help = "a logical value"},
};

// Comparing bit patterns is stricter than == on floats: 0.0 and -0.0 differ, and a NaN equals an
// identical NaN. A value such as 0.05 must therefore be read as exactly the float 0.05f.
std::vector<std::uint32_t> bits(const std::vector<float>& v) {
  std::vector<std::uint32_t> b;
  for (float x : v) b.push_back(std::bit_cast<std::uint32_t>(x));
  return b;
}

TEST(ConfigRead, ListsOfNumbersAndTexts) {
  struct Case {
    const char* text;
    std::vector<float> q;          // with q_line 0: q not given
    int q_line;
    // The source text from the first item to the last, with inner blanks and line breaks kept and
    // trailing commas dropped.
    const char* q_written;
    std::vector<std::string> names;  // empty: names not given
  };
  const float inf = INFINITY;
  // Inside quotes a comma or a slash belongs to the text, so 'b, c/' is one item and does not end
  // the group, and a doubled apostrophe stands for one. Numbers may have a D exponent: 2D0 is read
  // as 2.
  const Case cases[] = {
      {"&cfg q = 0.05, 0.95 /", {0.05f, 0.95f}, 1, "0.05, 0.95", {}},
      {"&cfg q = 0.05 0.95 /", {0.05f, 0.95f}, 1, "0.05 0.95", {}},          // blanks separate
      {"&cfg q = 0.5/", {0.5f}, 1, "0.5", {}},                               // one item
      {"&cfg\nq =\n 1,\n 2D0, -Inf,\n tseg = 5 /", {1.0f, 2.0f, -inf}, 3, "1,\n 2D0, -Inf", {}},  // lines, a trailing comma
      {"&cfg q = 1, 2,, tseg = 5 /", {1.0f, 2.0f}, 1, "1, 2", {}},           // commas before the next key
      {"&cfg q = 1, 2\nq = 3 /", {3.0f}, 2, "3", {}},                        // the later list, whole
      {"&cfg q = 1, 2\nq = /", {1.0f, 2.0f}, 1, "1, 2", {}},                 // no items: as it was
      {"&cfg q = , /", {}, 0, "", {}},
      {"&cfg names = 'median', \"ar1\" /", {}, 0, "", {"median", "ar1"}},
      {"&cfg names = 'it''s'  'b, c/'  '' /", {}, 0, "", {"it's", "b, c/", ""}},
      {"&cfg names = 'x  ' q = 1 flag = T /", {1.0f}, 1, "1", {"x"}},      // trailing blanks are not kept
      {"&cfg NAMES = 'a', 'b'\n&end", {}, 0, "", {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const GroupRead read = read_group(c.text, kTestKeys);
    ASSERT_FALSE(read.error.has_value()) << read.error->message;
    // The given values stand in the order of the key table, so 1 is q and 2 is names in kTestKeys.
    // Reordering that table means changing these indexes.
    const std::optional<GivenValue>& q = read.given[1];
    ASSERT_EQ(q.has_value(), c.q_line != 0);
    if (q) {
      EXPECT_EQ(bits(std::get<std::vector<float>>(q->value)), bits(c.q));
      EXPECT_EQ(q->line, c.q_line);
      EXPECT_EQ(q->written, c.q_written);
    }
    const std::optional<GivenValue>& names = read.given[2];
    // A list holding one empty text still counts as given; only an empty vector in the case means
    // that names must be absent.
    ASSERT_EQ(names.has_value(), !c.names.empty());
    if (names) {
      EXPECT_EQ(std::get<std::vector<std::string>>(names->value), c.names);
    }
  }
}

// Message and line are compared whole, so any rewording in the reader has to be repeated here.
TEST(ConfigRead, ListDiagnostics) {
  struct Case {
    const char* text;
    int line;
    const char* message;
  };
  // Extra commas are refused only when another value follows: "1,, 2" fails here, while "1, 2,,
  // tseg = 5" is read in the test above. After a list item, an unquoted word is taken as a
  // possible key, hence the different messages for b, kyr and tseg. The unknown key stats shows
  // that names are checked against the table passed in, not the program's own.
  const Case cases[] = {
      {"&cfg q = 1,, 2 /", 1, "the list of q holds an empty value (a comma with nothing before it)"},
      {"&cfg q = , 1 /", 1, "the list of q holds an empty value (a comma with nothing before it)"},
      {"&cfg\nnames = 'a',\n,'b' /", 3, "the list of names holds an empty value (a comma with nothing before it)"},
      {"&cfg q = 1 2x /", 1, "the value of q is not a number: 2x"},
      {"&cfg q = 'a' /", 1, "the value of q is not a number: 'a'"},
      {"&cfg names = 'a', b /", 1, "b is not a key (the keys are tseg, q, names and flag)"},
      {"&cfg names = 1 /", 1, "the value of names must be enclosed in apostrophes or quotation marks: 1"},
      {"&cfg names = 'a', 'b /", 1, "the value of names has no closing '"},
      {"&cfg q = 1, 2 kyr /", 1,
       "the value of q is followed by kyr, which is neither a value nor a key (a value takes no unit; a comment "
       "starts with !)"},
      {"&cfg q = 1, 2 # two\n/", 1, "# does not start a comment in the configuration: the comment mark is !"},
      {"&cfg q = 1 tseg 5 /", 1, "missing = after tseg"},
      {"&cfg tseg = 1, 2 /", 1, "more than one value for tseg"},
      {"&cfg stats = 'median' /", 1, "unknown key stats (the keys are tseg, q, names and flag)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const GroupRead read = read_group(c.text, kTestKeys);
    ASSERT_TRUE(read.error.has_value());
    EXPECT_EQ(read.error->line, c.line);
    EXPECT_EQ(read.error->message, c.message);
  }
}

}  // namespace
}  // namespace kelvaron
