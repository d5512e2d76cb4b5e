// The keys of the windows' shape: what each refuses, and the shape a group
// gives.
#include "input/window_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "input/config_reader.h"

namespace kelvaron {
namespace {

// Each body breaks one rule, and the message must match in full, including how the refused value
// is printed: the step -1 comes back as -1.00000000, but npmin as 2.5.
TEST(WindowKeys, RefusedValues) {
  struct Case {
    const char* body;
    const char* message;
  };
  const Case cases[] = {
      {"anchor = 'middle'",
       "anchor = 'middle' is no window shape: 'forward' (from the anchor on), 'centred' (or 'centered', around it) or "
       "'backward' (up to it)"},
      {"tstep = -1",
       "tstep must be a positive finite step of the anchors' grid (or 0, an anchor at every point), not "
       "-1.00000000"},
      {"tstep = inf",
       "tstep must be a positive finite step of the anchors' grid (or 0, an anchor at every point), not "
       "Inf"},
      {"tstart = 5", "tstart starts a grid of anchors: it needs tstep, the grid's step"},
      {"tstep = 1, tstart = -inf", "tstart must be a finite time, the grid's first anchor, not -Inf"},
      {"npmin = 2.5", "npmin must be a whole number of points from 1 to 16777216, not 2.5"},
      {"npmin = 0", "npmin must be a whole number of points from 1 to 16777216, not 0"},
      {"npmin = nan", "npmin must be a whole number of points from 1 to 16777216, not nan"},
      {"ends = 'some'",
       "ends = 'some' is not known: ends = 'all' writes every anchor's window, to the end of the record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Cfg cfg;
    const auto e = parse_config("&cfg\nfnin = 'a', fnout = 'b',\n" + std::string(c.body) + "\n/\n", cfg);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->line, 3);
    EXPECT_EQ(e->message, c.message);
  }
}

TEST(WindowKeys, TheShapeOfAGroup) {
  Cfg cfg;
  EXPECT_TRUE(window_shape(cfg).today());
  // Written as today's windows: still today's.
  ASSERT_FALSE(parse_config("&cfg\nanchor = 'Forward', tstep = 0, npmin = 1, ends = '', tstart = nan\n/\n", cfg));
  EXPECT_TRUE(window_shape(cfg).today());
  // Read into the same Cfg as before, with all five keys written again, so nothing of the first
  // group decides the result. Capitals and the other spelling of centred are accepted. The step of
  // 0.5 switches the grid on, where 0 left it off.
  ASSERT_FALSE(parse_config("&cfg\nanchor = 'CENTERED', tstep = 0.5, tstart = -3, npmin = 4, ends = 'All'\n/\n", cfg));
  const WindowShape s = window_shape(cfg);
  EXPECT_EQ(s.anchor, WindowShape::Anchor::centred);
  EXPECT_TRUE(s.grid);
  EXPECT_EQ(s.tstep, 0.5f);
  EXPECT_TRUE(s.tstart_given);
  EXPECT_EQ(s.tstart, -3.0f);
  EXPECT_EQ(s.npmin, 4);
  EXPECT_TRUE(s.to_end);
  EXPECT_TRUE(s.needs_order());
  // A fresh Cfg, because cfg still carries the step of 0.5 and would report a grid. With the
  // anchor alone given, there is none.
  Cfg back;
  ASSERT_FALSE(parse_config("&cfg\nanchor = 'backward'\n/\n", back));
  EXPECT_EQ(window_shape(back).anchor, WindowShape::Anchor::backward);
  EXPECT_FALSE(window_shape(back).grid);
}

}  // namespace
}  // namespace kelvaron
