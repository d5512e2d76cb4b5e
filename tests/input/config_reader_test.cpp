// The reader of the configuration group &cfg: what it accepts, what it
// stores, and the diagnostics it gives for everything else.
#include "input/config_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvaron {
namespace {

// The keys as the messages list them, from the table of keys.
const std::string kKeyList = " (the keys are " + key_names() + ")";

// The example configuration of the manual.
const std::string kExample =
    "&cfg\n"
    "tseg = 10.0, ! window length in years\n"
    "fnin = 'core7.txt',\n"
    "alpha = 0.05,\n"
    "fnout = 'core7.res',\n"
    "varconf = .true.\n"
    "/\n";

std::string crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Parses `text` from the start values and expects success.
Cfg parse_ok(const std::string& text) {
  Cfg cfg;
  const std::optional<ConfigError> error = parse_config(text, cfg);
  EXPECT_FALSE(error.has_value()) << "input:\n" << text << "\nerror: line " << error->line << ": " << error->message;
  return cfg;
}

ConfigError parse_error(const std::string& text) {
  Cfg cfg;
  const std::optional<ConfigError> error = parse_config(text, cfg);
  EXPECT_TRUE(error.has_value()) << "accepted:\n" << text;
  return error.value_or(ConfigError{});
}

void expect_start_values(const Cfg& cfg) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(cfg.tseg), 0u);  // +0.0
  EXPECT_EQ(cfg.fnin, "");
  EXPECT_EQ(cfg.alpha, 0.05f);
  EXPECT_EQ(cfg.fnout, "");
  EXPECT_EQ(cfg.varconf, 1);
}

TEST(ConfigRead, ExampleFileFillsEveryKey) {
  for (const std::string& text : {kExample, crlf(kExample)}) {
    const Cfg cfg = parse_ok(text);
    EXPECT_EQ(cfg.tseg, 10.0f);
    EXPECT_EQ(cfg.fnin, "core7.txt");
    EXPECT_EQ(cfg.alpha, 0.05f);
    EXPECT_EQ(cfg.fnout, "core7.res");
    EXPECT_EQ(cfg.varconf, 1);
  }
}

TEST(ConfigRead, EmptyGroupKeepsStartValues) {
  for (const char* text : {"&cfg\n/\n", "&cfg /", "&cfg\n&end\n", "&cfg\n&END", "&cfg\n\n! nothing\n  /  \n",
                           "&cfg\r\n/\r\n"}) {
    SCOPED_TRACE(text);
    expect_start_values(parse_ok(text));
  }
}

// Each text must be read as a group start followed by "tseg = 5 /".
TEST(ConfigRead, GroupStartForms) {
  for (const char* start : {"&cfg\n", "&CFG\n", "&Cfg\n", "   &cfg\n", "\t &cfg\n", "&cfg\t\n", "&cfg ! c\n",
                            "&cfg\r\n", "&cfg ", "\xEF\xBB\xBF&cfg\n"}) {
    SCOPED_TRACE(start);
    EXPECT_EQ(parse_ok(std::string(start) + "tseg = 5 /").tseg, 5.0f);
  }
}

// Lines that are not the group start are skipped whole, whatever they hold;
// here each would set tseg to 99 or spoil the read if it were taken.
TEST(ConfigRead, LinesBeforeTheGroupAreSkipped) {
  const std::string before =
      "Free text, tseg = 99 / and more\n"
      "tseg = 99\n"
      "&other tseg = 99 /\n"
      "&cfgx tseg = 99 /\n"
      "&cf tseg = 99 /\n"
      "& cfg tseg = 99 /\n"
      "x &cfg tseg = 99 /\n"
      "&cfg,tseg = 99 /\n"
      "&end\n"
      "/\n"
      "&\n"
      "\n";
  const Cfg cfg = parse_ok(before + "&cfg\ntseg = 5\n/\n");
  EXPECT_EQ(cfg.tseg, 5.0f);
}

TEST(ConfigRead, NothingAfterTheGroupEndIsRead) {
  EXPECT_EQ(parse_ok("&cfg tseg = 5 / tseg = 99 junk\n&cfg tseg = 98 /\n").tseg, 5.0f);
  EXPECT_EQ(parse_ok("&cfg tseg = 5 &end junk ' \" \n").tseg, 5.0f);
  EXPECT_EQ(parse_ok("&cfg\ntseg = 5\n/").tseg, 5.0f);  // no final line end
}

TEST(ConfigRead, KeysInAnyCaseAndOrder) {
  const Cfg cfg = parse_ok("&cfg\nVARCONF = F\nFnOut = 'o.res'\nALPHA = 0.25\nFNIN = 'i.txt'\nTSEG = 5\n/\n");
  EXPECT_EQ(cfg.tseg, 5.0f);
  EXPECT_EQ(cfg.fnin, "i.txt");
  EXPECT_EQ(cfg.alpha, 0.25f);
  EXPECT_EQ(cfg.fnout, "o.res");
  EXPECT_EQ(cfg.varconf, 0);
}

TEST(ConfigRead, AssignmentLayouts) {
  struct Case {
    const char* text;
    float tseg;
    float alpha;
  };
  const Case cases[] = {
      {"&cfg tseg = 5, alpha = 0.25 /", 5.0f, 0.25f},                // one line, commas
      {"&cfg tseg=5 alpha=0.25/", 5.0f, 0.25f},                      // no blanks, blank separated
      {"&cfg\ttseg\t=\t5\talpha\t=\t0.25\t/", 5.0f, 0.25f},          // tabs
      {"&cfg\ntseg =\n  5\nalpha =\n\n 0.25\n/", 5.0f, 0.25f},       // value on a later line
      {"&cfg\ntseg = 5 ! ends , alpha = 0.5 / here\n/", 5.0f, 0.05f},  // comment holds "/" and a key
      {"&cfg\n! &end\ntseg = 5, ! &end\n\n,alpha = 0.25,\n/", 5.0f, 0.25f},
      {"&cfg\ntseg = 5,\nalpha = 0.25,\n/", 5.0f, 0.25f},            // trailing commas
      {"&cfg ,, tseg = 5 /", 5.0f, 0.05f},                           // commas before a key
      {"&cfg\ntseg = 5/", 5.0f, 0.05f},                              // group end right after a value
      {"&cfg\ntseg = 5&end", 5.0f, 0.05f},
      {"&cfg\ntseg = 5,/", 5.0f, 0.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Cfg cfg = parse_ok(c.text);
    EXPECT_EQ(cfg.tseg, c.tseg);
    EXPECT_EQ(cfg.alpha, c.alpha);
  }
}

TEST(ConfigRead, Numbers) {
  struct Case {
    const char* value;
    float expected;
  };
  const Case cases[] = {
      {"5", 5.0f},           {"10.0", 10.0f},     {"-2.5", -2.5f},     {"+3", 3.0f},
      {".5", 0.5f},          {"5.", 5.0f},        {"2.0D-1", 0.2f},    {"2.0d-1", 0.2f},
      {"1E3", 1000.0f},      {"1e+3", 1000.0f},   {"2.385", 2.385f},   {"0.1", 0.1f},
      {"1e39", INFINITY},    {"Inf", INFINITY},   {"-INF", -INFINITY}, {"+Infinity", INFINITY},
      {"infinity", INFINITY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const float got = parse_ok(std::string("&cfg tseg = ") + c.value + " /").tseg;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(c.expected));
  }
  EXPECT_TRUE(std::signbit(parse_ok("&cfg tseg = -0 /").tseg));
  for (const char* nan : {"NaN", "nan", "-nan", "+NAN"}) {
    SCOPED_TRACE(nan);
    EXPECT_TRUE(std::isnan(parse_ok(std::string("&cfg tseg = ") + nan + " /").tseg));
  }
}

TEST(ConfigRead, LogicalValues) {
  struct Case {
    const char* value;
    logical expected;
  };
  const Case cases[] = {{"F", 0},      {"f", 0},   {".false.", 0}, {".F.", 0}, {"false", 0},
                        {"fnord", 0},  {"T", 1},   {"t", 1},       {"true", 1}, {".true.", 1},
                        {".t.", 1},    {".TRUE.", 1}, {"t.", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Cfg cfg;
    cfg.varconf = c.expected == 0 ? 1 : 0;  // so that a missed store shows
    const std::optional<ConfigError> error = parse_config(std::string("&cfg varconf = ") + c.value + " /", cfg);
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(cfg.varconf, c.expected);
  }
}

TEST(ConfigRead, QuotedNames) {
  struct Case {
    const char* value;
    std::string stored;
  };
  const Case cases[] = {
      {"'core7.txt'", "core7.txt"},
      {"\"core7.txt\"", "core7.txt"},
      {"'it''s.txt'", "it's.txt"},
      {"\"say \"\"hi\"\"\"", "say \"hi\""},
      {"'a\"b'", "a\"b"},
      {"\"a'b\"", "a'b"},
      {"'data/a, b ! c &end.txt'", "data/a, b ! c &end.txt"},  // no separator, comment or end inside
      {"'  lead.txt  '", "  lead.txt"},
      {"''", ""},
      {"''''", "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Cfg cfg = parse_ok(std::string("&cfg fnin = ") + c.value + ", fnout = " + c.value + " /");
    EXPECT_EQ(cfg.fnin, c.stored);
    EXPECT_EQ(cfg.fnout, c.stored);
  }
}

// Names are kept whole, however long: 60 characters and one more (refused
// once), a path with blanks in its folders, one far beyond a system's limit
// (the open reports that, not the reader).
TEST(ConfigRead, NamesOfAnyLengthAreKeptWhole) {
  const std::string deep = "/home/a user/project 2026/ice cores/EDML/" + std::string(200, 'd') + "/run.txt";
  for (const std::string& name : {std::string(60, 'n'), std::string(61, 'n'), deep, std::string(70000, 'x')}) {
    SCOPED_TRACE(name.size());
    const Cfg cfg = parse_ok("&cfg fnin = '" + name + "', fnout = \"" + name + "\" /");
    EXPECT_EQ(cfg.fnin, name);
    EXPECT_EQ(cfg.fnout, name);
    // Trailing blanks are not part of the name.
    EXPECT_EQ(parse_ok("&cfg fnout = '" + name + "        ' /").fnout, name);
  }
}

TEST(ConfigRead, KeyGivenTwiceTakesTheLaterValue) {
  const Cfg cfg = parse_ok(
      "&cfg\ntseg = 5, fnin = 'a.txt', varconf = F\n"
      "tseg = 7.5, fnin = 'b.txt', varconf = T, alpha = 0.5, alpha = 0.25\n/\n");
  EXPECT_EQ(cfg.tseg, 7.5f);
  EXPECT_EQ(cfg.fnin, "b.txt");
  EXPECT_EQ(cfg.varconf, 1);
  EXPECT_EQ(cfg.alpha, 0.25f);
}

TEST(ConfigRead, EmptyValueKeepsTheKeysValue) {
  const char* texts[] = {
      "&cfg tseg = , fnin = , alpha = , fnout = , varconf = , /",   // before a comma
      "&cfg tseg = fnin = alpha = fnout = varconf = /",             // before the next key
      "&cfg\ntseg =\nfnin =\nalpha =\nfnout =\nvarconf =\n&end",    // ... on the next line
      "&cfg tseg = ! nothing\n fnin=,alpha=,fnout=,varconf=/",
      "&cfg tseg = 1, fnin = 'x', alpha = 0.5, fnout = 'y', varconf = F\n"  // an empty value
      "tseg = , fnin = , alpha = , fnout = , varconf = /",                  // after a real one
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Cfg cfg;
    cfg.tseg = 2.5f;
    cfg.fnin = "in.txt";
    cfg.alpha = 0.125f;
    cfg.fnout = "out.res";
    cfg.varconf = 0;
    const bool second = std::string(text).find("tseg = 1") != std::string::npos;
    EXPECT_FALSE(parse_config(text, cfg).has_value());
    EXPECT_EQ(cfg.tseg, second ? 1.0f : 2.5f);
    EXPECT_EQ(cfg.fnin, second ? "x" : "in.txt");
    EXPECT_EQ(cfg.alpha, second ? 0.5f : 0.125f);
    EXPECT_EQ(cfg.fnout, second ? "y" : "out.res");
    EXPECT_EQ(cfg.varconf, 0);
  }
}

// alpha is only used for the confidence limits, and those need 0 < alpha < 1.
TEST(ConfigRead, AlphaRangeWhenVarconfIsTrue) {
  for (const char* good : {"0.5", "1e-30", "0.99999994", "5e-2"}) {
    SCOPED_TRACE(good);
    Cfg cfg;
    EXPECT_FALSE(parse_config(std::string("&cfg alpha = ") + good + " /", cfg).has_value());
  }
  struct Case {
    const char* value;
    const char* shown;
  };
  const Case bad[] = {{"NaN", "NaN"},           {"0", "0.00000000E+00"}, {"-0", "-0.00000000E+00"},
                      {"1", "1.00000000"},      {"-1", "-1.00000000"},   {"1.5", "1.50000000"},
                      {"Inf", "Inf"},           {"1e-50", "0.00000000E+00"}};
  for (const Case& c : bad) {
    SCOPED_TRACE(c.value);
    // alpha on line 3; varconf true by default, given as T, or set after alpha.
    for (const char* varconf : {"", "varconf = T", "varconf = F\nvarconf = .true."}) {
      const ConfigError e =
          parse_error(std::string("&cfg\ntseg = 5\nalpha = ") + c.value + "\nfnin = 'a'\n" + varconf + "\n/\n");
      EXPECT_EQ(e.line, 3);
      EXPECT_EQ(e.message, std::string("alpha must lie strictly between 0 and 1 when varconf is true, not ") + c.shown);
    }
    // With varconf false alpha is never used, and it is stored as given.
    Cfg cfg;
    EXPECT_FALSE(parse_config(std::string("&cfg\nvarconf = F, alpha = ") + c.value + "\n/", cfg).has_value());
    EXPECT_EQ(cfg.varconf, 0);
  }
}

TEST(ConfigRead, AlphaDiagnosticNamesTheLineOfTheValueInForce) {
  // The first value is fine, the later one (which wins) is not.
  EXPECT_EQ(parse_error("&cfg\nalpha = 0.1\ntseg = 5\nalpha = 2\n/").line, 4);
  EXPECT_EQ(parse_error("&cfg\nalpha = 2\ntseg = 5\nalpha =\n/").line, 2);  // an empty value keeps 2
  EXPECT_EQ(parse_error("&cfg\r\nalpha =\r\n\r\n 2\r\n/\r\n").line, 4);
  // A record whose own alpha is out of range: the group end's line.
  Cfg cfg;
  cfg.alpha = 1.5f;
  const std::optional<ConfigError> e = parse_config("&cfg\ntseg = 5\n/\n", cfg);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->line, 3);
}

// The whole diagnostic of each error: the line (1-based) and the message.
TEST(ConfigRead, Diagnostics) {
  struct Case {
    std::string text;
    int line;
    std::string message;
  };
  const std::string no_group = "no group &cfg in the file (it must hold a line starting with &cfg)";
  const std::string no_end = "the file ends inside group &cfg (it must end with / or &end)";
  const Case cases[] = {
      {"", 1, no_group},
      {"\n\n", 2, no_group},
      {"tseg = 5\n&other\n/\n&cfgx\n", 4, no_group},
      {"text only", 1, no_group},
      {"&cfg", 1, no_end},
      {"&cfg\ntseg = 5\n", 2, no_end},
      {"&cfg\ntseg = 5\n! comment\n", 3, no_end},
      {"&cfg\ntseg = 5\nfnin = 'a.txt',", 3, no_end},
      {"&cfg\ntseg = 5,\nwindow = 5\n/\n", 3,
       "unknown key window" + kKeyList},
      {"&cfg\n  Tseg_2 = 5\n/\n", 2, "unknown key Tseg_2" + kKeyList},
      {"&cfg\ntseg 5\n/\n", 2, "missing = after tseg"},
      {"&cfg\ntseg = 5\nalpha\n/\n", 3, "missing = after alpha"},
      {"&cfg\ntseg = 5\nvarconf", 3, "missing = after varconf"},
      {"&cfg\nfnin = core7.txt\n/\n", 2,
       "the value of fnin must be enclosed in apostrophes or quotation marks: core7.txt"},
      {"&cfg\n\nFNOUT = out.res, tseg = 5\n/\n", 3,
       "the value of FNOUT must be enclosed in apostrophes or quotation marks: out.res"},
      {"&cfg\nfnin = 'core7.txt\n/\n", 2, "the value of fnin has no closing '"},
      {"&cfg\nfnin = 'core7\n.txt'\n/\n", 2, "the value of fnin has no closing '"},  // names hold no line end
      {"&cfg\nfnout = \"core7.res", 2, "the value of fnout has no closing \""},
      {"&cfg\ntseg = abc\n/\n", 2, "the value of tseg is not a number: abc"},
      {"&cfg\ntseg = 5\nalpha = 0.05x\n/\n", 3, "the value of alpha is not a number: 0.05x"},
      {"&cfg\ntseg = 'ten'\n/\n", 2, "the value of tseg is not a number: 'ten'"},
      {"&cfg\ntseg = 1e\n/\n", 2, "the value of tseg is not a number: 1e"},
      {"&cfg\ntseg = 1.2.3\n/\n", 2, "the value of tseg is not a number: 1.2.3"},
      {"&cfg\ntseg = --5\n/\n", 2, "the value of tseg is not a number: --5"},
      {"&cfg\ntseg = 2.0Q-1\n/\n", 2, "the value of tseg is not a number: 2.0Q-1"},
      {"&cfg\nvarconf = yes\n/\n", 2, "the value of varconf is not a logical value (T or F): yes"},
      {"&cfg\nvarconf = 1\n/\n", 2, "the value of varconf is not a logical value (T or F): 1"},
      {"&cfg\nvarconf = .\n/\n", 2, "the value of varconf is not a logical value (T or F): ."},
      {"&cfg\nvarconf = .true.x\n/\n", 2, "the value of varconf is not a logical value (T or F): .true.x"},
      {"&cfg\ntseg = 5 6\n/\n", 2, "more than one value for tseg"},
      {"&cfg\ntseg = 5,\n 6\n/\n", 3, "more than one value for tseg"},
      {"&cfg\ntseg = , 6\n/\n", 2, "more than one value for tseg"},
      {"&cfg\nfnin = 'a.txt' 'b.txt'\n/\n", 2, "more than one value for fnin"},
      {"&cfg\nvarconf = T, F\n/\n", 2, "more than one value for varconf"},
      {"&cfg\ntseg = 5\n5\n/\n", 3, "more than one value for tseg"},
      // A name after a value is the next key when it is one, or when the key
      // could not take it as a value.
      {"&cfg\ntseg = 5, alpha\n/\n", 2, "missing = after alpha"},
      {"&cfg\ntseg = 5 abc\n/\n", 2,
       "the value of tseg is followed by abc, which is neither a value nor a key (a value takes no unit; a comment "
       "starts with !)"},
      {"&cfg\nfnin = 'a.txt' fnout\n/\n", 2, "missing = after fnout"},
      {"&cfg\nvarconf = T tseg 5\n/\n", 2, "missing = after tseg"},
      {"&cfg\nvarconf = T false\n/\n", 2, "more than one value for varconf"},
      {"&cfg\ntseg = 5 nan\n/\n", 2, "more than one value for tseg"},
      // Where "missing =" or "more than one value" would mislead.
      {"&cfg\nfnin = 'core2.txt, fnout = 'o2'\n/\n", 2,
       "the value of fnin has no closing ' before the next key: it reads as 'core2.txt, fnout = '"},
      {"&cfg\nfnin = \"a.txt,\n fnout = \"o2\"\n/\n", 2, "the value of fnin has no closing \""},
      {"&cfg\ntseg = 3 kyr\n/\n", 2,
       "the value of tseg is followed by kyr, which is neither a value nor a key (a value takes no unit; a comment "
       "starts with !)"},
      {"&cfg\ntseg = 3.0 # window\n/\n", 2, "# does not start a comment in the configuration: the comment mark is !"},
      {"&cfg\ntseg = 3.0\n# window\n/\n", 3, "# does not start a comment in the configuration: the comment mark is !"},
      {"&cfg\nwindow tseg = 3\n/\n", 2, "window is not a key" + kKeyList},
      {"&cfg\ntseg = 3\nwindow tseg = 3\n/\n", 3,
       "window is not a key" + kKeyList},
      {"&cfg\n5\n/\n", 2, "a value without a key: 5"},
      {"&cfg 'a.txt' /\n", 1, "a value without a key: 'a.txt'"},
      {"&cfg\n= 5\n/\n", 2, "a value without a key: ="},
      {"&cfg\ntseg = 5\n&other\n/\n", 3, "unexpected &other inside group &cfg (it ends with / or &end)"},
      {"&cfg\ntseg = 5 &endx\n", 2, "unexpected &endx inside group &cfg (it ends with / or &end)"},
      {"&cfg\ntseg = 5&x\n", 2, "unexpected &x inside group &cfg (it ends with / or &end)"},
      {"&cfg\nfnin = 'a" + std::string(1, '\0') + "b'\n/\n", 2, "the value of fnin holds a NUL character"},
      {"&cfg\nfnout = '" + std::string(1, '\0') + "'\n/\n", 2, "the value of fnout holds a NUL character"},
  };
  for (const Case& c : cases) {
    for (const std::string& text : {c.text, crlf(c.text)}) {
      SCOPED_TRACE(text);
      const ConfigError e = parse_error(text);
      EXPECT_EQ(e.line, c.line);
      EXPECT_EQ(e.message, c.message);
    }
  }
}

// Accepted, but probably not meant: a warning with its line, the values
// read as before.
TEST(ConfigRead, Warnings) {
  struct Case {
    std::string text;
    int line;  // 0: no warning
    std::string warning;
  };
  const Case cases[] = {
      {kExample, 0, ""},
      {"&cfg\nalpha = 0.95\n/\n", 2,
       "alpha = 0.95 is the significance level: it gives 5 % limits for the variance (95 % limits are alpha = 0.05)"},
      {"&cfg\nalpha = .9, varconf = T\n/\n", 2,
       "alpha = .9 is the significance level: it gives 10 % limits for the variance (90 % limits are alpha = 0.1)"},
      {"&cfg\nalpha = 0.5\n/\n", 0, ""},
      {"&cfg\nalpha = 0.95, varconf = F\n/\n", 0, ""},  // no limits: alpha unused
      {"&cfg tseg = 3.0 // window\n", 1,
       "the group ends at / and the rest of this line, \"/ window\", is not read (a comment starts with !)"},
      {"&cfg\ntseg = 3.0 &END tseg = 4\r\n", 2,
       "the group ends at &END and the rest of this line, \"tseg = 4\", is not read (a comment starts with !)"},
      {"&cfg\ntseg = 3.0 / ! a comment\n", 0, ""},
      {"&cfg\ntseg = 3.0 /   \t\r\nmore text on later lines\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Cfg cfg;
    ConfigNotes notes;
    ASSERT_FALSE(parse_config(c.text, cfg, &notes).has_value());
    if (c.line == 0) {
      EXPECT_TRUE(notes.warnings.empty());
      continue;
    }
    ASSERT_EQ(notes.warnings.size(), 1u);
    EXPECT_EQ(notes.warnings[0].line, c.line);
    EXPECT_EQ(notes.warnings[0].text, c.warning);
  }
}

TEST(ConfigRead, BothFileNamesAreNeeded) {
  Cfg cfg;
  EXPECT_FALSE(check_file_names(parse_ok(kExample), 7).has_value());
  cfg.fnout = "o.res";
  const std::optional<ConfigError> no_in = check_file_names(cfg, 4);
  ASSERT_TRUE(no_in.has_value());
  EXPECT_EQ(no_in->line, 4);
  EXPECT_EQ(no_in->message, "no fnin in group &cfg: it names the series file to read (fnin = 'core.txt')");
  cfg.fnin = "i.txt";
  cfg.fnout = "";  // a blank name, as the reader stores it
  const std::optional<ConfigError> no_out = check_file_names(cfg, 9);
  ASSERT_TRUE(no_out.has_value());
  EXPECT_EQ(no_out->message, "no fnout in group &cfg: it names the result file to write (fnout = 'core.res')");
}

// A failed read may leave the record half filled; the run ends anyway.  What
// matters is that nothing after the error is taken.
TEST(ConfigRead, ErrorStopsTheRead) {
  Cfg cfg;
  EXPECT_TRUE(parse_config("&cfg\ntseg = 5\nbad = 1\nalpha = 0.5\n/\n", cfg).has_value());
  EXPECT_EQ(cfg.alpha, 0.05f);
}

// A read-only copy of `text` that ends exactly at a page that cannot be
// read, so that a look past its last character faults at once.
class GuardedText {
 public:
  explicit GuardedText(const std::string& text) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    pages_ = (text.size() + page_ - 1) / page_ + 1;
    void* p = mmap(nullptr, pages_ * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<char*>(p);
    char* guard = base_ + (pages_ - 1) * page_;
    mprotect(guard, page_, PROT_NONE);
    begin_ = guard - text.size();
    if (!text.empty()) std::memcpy(begin_, text.data(), text.size());
    size_ = text.size();
  }
  ~GuardedText() { munmap(base_, pages_ * page_); }
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;
  std::string_view view() const { return {begin_, size_}; }

 private:
  std::size_t page_ = 0, pages_ = 0, size_ = 0;
  char* base_ = nullptr;
  char* begin_ = nullptr;
};

// Every prefix of a valid file is a file that was cut short: it must give a
// diagnostic on one of its own lines, or success once it holds the group
// end, and never read past its last character.
TEST(ConfigRead, EveryPrefixOfAValidFile) {
  struct File {
    std::string text;
    std::string end;  // the group end, which occurs once
  };
  const File files[] = {
      {kExample, "\n/"},
      {crlf(kExample), "\n/"},
      {"Header line\n&other x = 1 /\n\t&CFG\tTSEG=5,FNIN=\"say \"\"hi\"\"\"\n"
       "  alpha =\n 0.25 ! note\nfnout = 'it''s.res', varconf = .f.\n&end\ntrailing text\n",
       "&end"},
      {"&cfg tseg = -2.0D-1 alpha = 0.5, varconf=t fnin='a' fnout='b'/", "/"},
  };
  for (const File& f : files) {
    const std::size_t end = f.text.find(f.end) + f.end.size();
    ASSERT_NE(f.text.find(f.end), std::string::npos);
    for (std::size_t n = 0; n <= f.text.size(); ++n) {
      const std::string prefix = f.text.substr(0, n);
      SCOPED_TRACE(prefix);
      const GuardedText guarded(prefix);
      Cfg cfg;
      const std::optional<ConfigError> error = parse_config(guarded.view(), cfg);
      if (n >= end) {
        EXPECT_FALSE(error.has_value()) << error->message;
      } else {
        ASSERT_TRUE(error.has_value());
        EXPECT_GE(error->line, 1);
        EXPECT_LE(error->line, 1 + static_cast<int>(std::count(prefix.begin(), prefix.end(), '\n')));
        EXPECT_FALSE(error->message.empty());
      }
    }
  }
}

TEST(ConfigDiagnostic, NamesTheFileAndTheLine) {
  struct Case {
    std::string text;
    std::string diagnostic;
  };
  const Case cases[] = {
      {"&cfg\ntseg = 5\nwindow = 5\n/\n",
       "my.cfg:3: unknown key window" + kKeyList},
      {"", "my.cfg:1: no group &cfg in the file (it must hold a line starting with &cfg)"},
      {"&cfg\r\nfnin = core7.txt\r\n/\r\n",
       "my.cfg:2: the value of fnin must be enclosed in apostrophes or quotation marks: core7.txt"},
      {"&cfg\nalpha = 1\n/\n",
       "my.cfg:2: alpha must lie strictly between 0 and 1 when varconf is true, not 1.00000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Cfg cfg;
    const std::optional<ConfigError> error = parse_config(c.text, cfg);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(config_diagnostic("my.cfg", *error), c.diagnostic);
  }
  // The path is masked as every name in a message is.
  EXPECT_EQ(config_diagnostic("a\x1b.cfg", ConfigError{4, "m"}), "a?.cfg:4: m");
  Cfg cfg;
  ConfigNotes notes;
  EXPECT_FALSE(parse_config(kExample, cfg, &notes).has_value());
  EXPECT_TRUE(notes.warnings.empty());
}

}  // namespace
}  // namespace kelvaron
