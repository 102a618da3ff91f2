// The checks of the scenario format: what each line reads as, and the mistakes refused.
#include <gtest/gtest.h>

#include <string>

#include "sim/app/stylus/scenario.h"

namespace {

using simapp::Action;
using simapp::parse_scenario;
using simapp::ScenarioError;

// Feeds eight lines through one parse_scenario call, then checks the fields that each kind of line
// fills.
TEST(ScenarioChecks, ReadsEachCheckWithItsText)
{
  // After the C++ escapes the line reads wait-serial "id # is \"80\"" within 2s. The # inside the
  // quotes belongs to the text, the one after 2s starts a comment, and \" gives a plain quote.
  const auto s = parse_scenario("wait-serial \"id # is \\\"80\\\"\" within 2s   # a comment\n"
                                "expect-serial ok\n"
                                "expect-pin PG15 0\n"
                                "expect-screen text-ok|pen-red\n"
                                "screenshot first\n"
                                "compare-screen ref/a.png tolerance 3\n"
                                "wait-while drawing-page within 250ms\n"
                                "tap cross 1 2 for 90ms within 5s\n",
                                "checks.txt", "base");
  ASSERT_EQ(s.actions.size(), 8U);
  EXPECT_EQ(s.actions[0].kind, Action::Kind::WaitSerial);
  EXPECT_EQ(s.actions[0].text, "id # is \"80\"");
  EXPECT_EQ(s.actions[0].within, sim::from_ms(2000));
  EXPECT_EQ(s.actions[1].text, "ok");
  // A pin is held as a port index counted from A in x and the pin number in y, so PG15 becomes 6
  // and 15.
  EXPECT_EQ(s.actions[2].x, 'G' - 'A');
  EXPECT_EQ(s.actions[2].y, 15);
  EXPECT_EQ(s.actions[2].level, 0);
  // Names joined by | become a bit mask, so either screen satisfies the check.
  EXPECT_EQ(s.actions[3].screens, simapp::kScreenAdjustOk | simapp::kScreenPen);
  // A screenshot name gains .png but not the base directory, whereas the reference path of
  // compare-screen is joined to it.
  EXPECT_EQ(s.actions[4].text, "first.png");
  EXPECT_EQ(s.actions[5].text, "base/ref/a.png");
  EXPECT_EQ(s.actions[5].tolerance, 3);
  EXPECT_EQ(s.actions[6].within, sim::from_ms(250));
  EXPECT_EQ(s.actions[7].kind, Action::Kind::TapCross);
  EXPECT_EQ(s.actions[7].duration, sim::from_ms(90));
  EXPECT_EQ(s.actions[7].within, sim::from_ms(5000));
  // What stylus.txt and the messages show reads back as the same line.
  for (const Action &a : s.actions) {
    // No base is passed here, because the described compare-screen line already carries base/ in
    // its path.
    const auto again = parse_scenario(simapp::describe(a) + "\n", "again.txt");
    ASSERT_EQ(again.actions.size(), 1U) << simapp::describe(a);
    EXPECT_EQ(simapp::describe(again.actions[0]), simapp::describe(a));
    EXPECT_TRUE(again.actions[0].is_check());
  }
}

TEST(ScenarioChecks, MistakesNameTheLineAndTheReason)
{
  struct Case
  {
    const char *text;
    const char *reason;
  };
  // PH1 and PB16 lie just past the accepted ports and pins; PG15 passes above. The two screenshot
  // lines clash because a gets .png added and so equals a.png.
  const Case cases[] = {
      {"expect-pin PH1 1\n", "not a pin such as PB0"},
      {"expect-pin PB16 1\n", "not a pin such as PB0"},
      {"expect-pin PB1 2\n", "0 or 1, not '2'"},
      {"expect-pin PB+1 1\n", "not a pin"},
      {"press 1 1 within 2s\n", "'within' is for the waits"},
      {"wait-for cross within 0ms\n", "longer than 0"},
      {"wait-serial\n", "expected: wait-serial TEXT"},
      {"wait-serial \"\"\n", "not empty"},
      {"expect-serial a b\n", "quote a text with spaces"},
      {"expect-screen change\n", "for wait-for only"},
      {"screenshot a/b\n", "not a plain file name"},
      {"screenshot .hidden\n", "not a plain file name"},
      {"screenshot a\nscreenshot a.png\n", "already taken on line 1"},
      {"compare-screen a.png tolerance 256\n", "from 0 to 255"},
      {"compare-screen a.png fuzz 2\n", "expected 'tolerance N'"},
      {"\"wait\" 1ms\n", "starts with its name"},
  };
  for (const Case &c : cases) {
    try {
      parse_scenario(c.text, "user.txt");
      // ADD_FAILURE does not leave the test, so the remaining rows still run after one is wrongly
      // accepted.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ScenarioError &e) {
      EXPECT_NE(e.reason().find(c.reason), std::string::npos) << c.text << " gave: " << e.reason();
    }
  }
}

TEST(ScenarioChecks, LongWordsAreCutInMessages)
{
  const std::string word(5000, 'x');
  try {
    parse_scenario(word + "\n", "long.txt");
    ADD_FAILURE();
  } catch (const ScenarioError &e) {
    // The 5000-character word must be cut in what(), yet its real length has to stay in the
    // reason.
    EXPECT_LT(std::string(e.what()).size(), 400U);
    EXPECT_NE(e.reason().find("(5000 characters)"), std::string::npos) << e.reason();
  }
}

} // namespace
