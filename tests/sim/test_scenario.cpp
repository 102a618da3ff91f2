// Stylus scenarios: the text format, its errors, and running actions against a glass.
#include <gtest/gtest.h>

#include <string>

#include "sim/app/stylus/scenario.h"
#include "sim/app/stylus/screen_watch.h"
#include "sim/app/stylus/stylus_runner.h"

namespace {

using simapp::Action;
using simapp::parse_scenario;
using simapp::ScenarioError;

TEST(ScenarioFormat, ReadsEveryActionWithItsLine)
{
  const auto s = parse_scenario("# calibrate, then draw\n"
                                "wait-for cross\n"
                                "tap cross\n"
                                "tap cross 2 -1 for 90ms   # a little off\n"
                                "\n"
                                "wait 1.5s\n"
                                "press 100 300\n"
                                "move 200 400 over 20ms\n"
                                "lift\n"
                                "tap 440 10\n"
                                "wait-for text-ok|drawing-page\n"
                                "wait-while pen-green\n"
                                "type \"help\\n\"\n",
                                "calibrate.txt");
  ASSERT_EQ(s.actions.size(), 11U);
  EXPECT_EQ(s.actions[0].kind, Action::Kind::WaitFor);
  EXPECT_EQ(s.actions[0].screens, simapp::kScreenCross);
  EXPECT_EQ(s.actions[1].kind, Action::Kind::TapCross);
  EXPECT_EQ(s.actions[1].duration, Action::kDefaultHold);
  EXPECT_EQ(s.actions[2].x, 2);
  EXPECT_EQ(s.actions[2].y, -1);
  EXPECT_EQ(s.actions[2].duration, sim::from_ms(90));
  EXPECT_EQ(s.actions[3].line, 6);
  EXPECT_EQ(s.actions[3].duration, sim::from_ms(1500));
  EXPECT_EQ(s.actions[5].kind, Action::Kind::Move);
  EXPECT_EQ(s.actions[5].duration, sim::from_ms(20));
  EXPECT_EQ(s.actions[7].kind, Action::Kind::Tap);
  // Alternatives joined with | become one mask of screen bits. The word text-ok stands for
  // kScreenAdjustOk, so the scenario's words and the constants differ in name.
  EXPECT_EQ(s.actions[8].screens, simapp::kScreenAdjustOk | simapp::kScreenDrawingPage);
  EXPECT_EQ(s.actions[9].kind, Action::Kind::WaitWhile);
  EXPECT_EQ(s.actions[9].pen, 0x07E0);
  EXPECT_EQ(simapp::describe(s.actions[5]), "move 200 400 over 20ms");
  EXPECT_EQ(s.actions[10].kind, Action::Kind::Type);
  // The C++ literal hands the parser a backslash and an n, which it decodes to one newline.
  // describe() turns that newline back into the two-character escape.
  EXPECT_EQ(s.actions[10].text, "help\n");
  EXPECT_FALSE(s.actions[10].is_check());
  EXPECT_EQ(simapp::describe(s.actions[10]), "type \"help\\n\"");
}

TEST(ScenarioFormat, Durations)
{
  struct Case
  {
    const char *text;
    bool ok;
    sim::Time value;
  };
  // A number needs a unit and digits on both sides of its point, so "1.ms" fails while "0.25ms"
  // gives 250 us. 3600s is still accepted and 3601s is not; seven decimals are refused too.
  const Case cases[] = {
      {"300us", true, sim::from_us(300)},
      {"250ms", true, sim::from_ms(250)},
      {"1.5s", true, sim::from_ms(1500)},
      {"0.25ms", true, sim::from_us(250)},
      {"0ms", true, 0},
      {"3600s", true, sim::from_ms(3'600'000)},
      {"5", false, 0},
      {"1.5", false, 0},
      {"ms", false, 0},
      {"-1ms", false, 0},
      {"1.ms", false, 0},
      {"2h", false, 0},
      {"3601s", false, 0},
      {"1.2345678s", false, 0},
      {"1..5s", false, 0},
  };
  for (const Case &c : cases) {
    sim::Time t = 0;
    EXPECT_EQ(simapp::parse_duration(c.text, t), c.ok) << c.text;
    // The value is compared for accepted texts only; what a refused text leaves in t is not pinned
    // down here.
    if (c.ok) {
      EXPECT_EQ(t, c.value) << c.text;
    }
  }
}

TEST(ScenarioFormat, MistakesNameTheFileTheLineAndTheReason)
{
  struct Case
  {
    const char *text;
    int line;
    const char *reason;
  };
  // The parser follows the stylus through the whole text, so a second press, a lift without a
  // press or a tap while held fails before anything runs. Zero is a valid duration, yet not a
  // valid hold: "for 0ms" is refused although "0ms" parses.
  const Case cases[] = {
      {"wait 1s\njump 3 4\n", 2, "unknown action 'jump'"},
      {"press 10 10\nwait 1ms\npress 20 20\n", 3, "already down (pressed on line 1)"},
      {"# nothing held\nlift\n", 2, "not down"},
      {"move 10 10\n", 1, "press first"},
      {"press 480 10\n", 1, "x must be a whole number from 0 to 479, not '480'"},
      {"tap 10 800\n", 1, "y must be a whole number from 0 to 799"},
      {"press 10 10\ntap 20 20\n", 2, "already down"},
      {"wait\n", 1, "expected: wait DURATION"},
      {"wait 10\n", 1, "'10' is not a duration"},
      {"press 1 1\nmove 2 2 during 5ms\n", 2, "expected 'over'"},
      {"wait-for dialog\n", 1, "unknown screen 'dialog'"},
      {"wait-for pen-purple\n", 1, "unknown screen 'pen-purple'"},
      {"wait-while change\n", 1, "for wait-for only"},
      {"tap cross 1\n", 1, "expected: tap cross [DX DY] [for DURATION]"},
      {"tap cross 0 0 for 0ms\n", 1, "longer than 0"},
      {"tap cross 60 0\n", 1, "dx must be a whole number from -50 to 50"},
      {"type\n", 1, "expected: type TEXT"},
      {"type \"\"\n", 1, "type needs a text that is not empty"},
      {"type a b\n", 1, "expected: type TEXT"},
      {"wa\x1b[2Jit 1s\n", 1, "unknown action 'wa\\x1b[2Jit'"},
      {"wait-serial \"a\\x4\"\n", 1, "\\x needs two hexadecimal digits"},
  };
  for (const Case &c : cases) {
    try {
      parse_scenario(c.text, "user.txt");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ScenarioError &e) {
      EXPECT_EQ(e.file(), "user.txt");
      EXPECT_EQ(e.line(), c.line) << c.text;
      // The reason is matched as a substring, so a row may hold just the telling part of the
      // message.
      EXPECT_NE(e.reason().find(c.reason), std::string::npos) << c.text << " gave: " << e.reason();
      // rfind with position 0 can match at the start only, which makes this a prefix check: what()
      // must begin with, for example, "user.txt:2: ".
      EXPECT_EQ(std::string(e.what()).rfind("user.txt:" + std::to_string(c.line) + ": ", 0), 0U) << e.what();
    }
  }
}

// What the terminal, the summary and the JUnit file get of an action: escaped as a
// scenario writes it (so that no byte of the file reaches a terminal raw) and cut.
TEST(ScenarioFormat, ActionsAreShownEscapedAndLongTextsCut)
{
  struct Case
  {
    std::string line;
    std::string shown;
  };
  const std::string long_text(1'000'000, 'x');
  const Case cases[] = {
      {"wait-serial \"id is 80\"", "wait-serial \"id is 80\""},
      {"wait-serial \"\x1b[2J\x7f\xff\" within 1s", "wait-serial \"\\x1b[2J\\x7f\\xff\" within 1s"},
      {"type \"\\x1b[2J\\x03\\t\"", "type \"\\x1b[2J\\x03\\t\""},
      {"expect-serial \"" + long_text + "\"",
       "expect-serial \"" + std::string(60, 'x') + "...\" (1000000 characters)"},
      {"compare-screen \"r\x1b.png\"", "compare-screen ./r\\x1b.png"},
  };
  for (const Case &c : cases) {
    // The third argument is the directory put before a compare-screen file name, hence "./" in the
    // last row's expected text.
    const auto s = parse_scenario(c.line + "\n", "user.txt", ".");
    EXPECT_EQ(simapp::describe(s.actions[0]), c.shown) << c.shown;
  }
  // The expected text is split in two literals because a C++ hex escape takes every hex digit
  // after it: "\x1bA" in one piece would read as a single character.
  EXPECT_EQ(parse_scenario("type \"\\x1b\\x41\"\n", "user.txt").actions[0].text, "\x1b"
                                                                                 "A");
  try {
    parse_scenario("wait-serial" + std::string(200, '\x1b') + " 1s\n", "user.txt");
    ADD_FAILURE();
  } catch (const ScenarioError &e) {
    EXPECT_EQ(std::string(e.what()).find('\x1b'), std::string::npos) << e.what();
    // The word has no space before its 200 escape bytes, so it is one unknown action of 11 + 200 =
    // 211 characters. The count is of the raw characters, not of their longer escaped form.
    EXPECT_NE(e.reason().find("... (211 characters)"), std::string::npos) << e.reason();
  }
}

TEST(ScenarioFormat, AFileThatCannotBeReadIsAnErrorOfTheFile)
{
  try {
    simapp::load_scenario("/nonexistent/scenario.txt");
    ADD_FAILURE();
  } catch (const ScenarioError &e) {
    EXPECT_EQ(e.line(), 0);
    EXPECT_EQ(std::string(e.what()), "/nonexistent/scenario.txt: cannot read it (No such file or directory)");
  }
}

// A white glass to draw crosses and pages on, with the stylus over it.
class StylusOnGlass : public ::testing::Test
{
protected:
  StylusOnGlass()
  {
    // This fill goes straight to the pixel memory, not over the bus as plant() does. The exact
    // positions compared in the tests need a touch layer without noise.
    panel.mutable_state().memory.fill(0xFFFF);
    config.noise = 0;
    config.bounce = false;
  }
  // One pixel through the bus face, so that the panel notes the change as it happens.
  void plant(int x, int y, std::uint16_t v)
  {
    // Start and end of the window are the same pixel, each sent as high byte, then low byte. For x
    // = 460 (0x01CC) the first four values are 0x01, 0xCC, 0x01, 0xCC.
    const std::uint16_t bytes[] = {std::uint16_t(x >> 8),   std::uint16_t(x & 0xFF), std::uint16_t(x >> 8),
                                   std::uint16_t(x & 0xFF), std::uint16_t(y >> 8),   std::uint16_t(y & 0xFF),
                                   std::uint16_t(y >> 8),   std::uint16_t(y & 0xFF)};
    for (int i = 0; i < 8; ++i) {
      // Each parameter byte has its own command address: i = 0 to 3 gives 0x2A00 to 0x2A03 for the
      // columns, i = 4 to 7 gives 0x2B00 to 0x2B03 for the rows.
      panel.write_command(std::uint16_t((i < 4 ? 0x2A00 : 0x2B00) + i % 4));
      panel.write_data(bytes[i]);
    }
    // The memory write starts at the window set above, so it must come last.
    panel.write_command(0x2C00);
    panel.write_data(v);
  }
  void cross(int x, int y, std::uint16_t colour = 0xF800)
  {
    // Both strokes run from -12 to +13 and are 26 pixels long, one more after the centre than
    // before it. A centre must lie at least 12 pixels from the left and top edges and 13 from the
    // others.
    for (int i = -12; i <= 13; ++i) {
      plant(x + i, y, colour);
      plant(x, y + i, colour);
    }
    for (int d : {-1, 1})
      for (int e : {-1, 1})
        plant(x + d, y + e, colour);
  }
  // Runs the clock in steps of 100 us up to `ms` from now.
  void run_for(int ms)
  {
    // The end is fixed before the loop, since clock.now() moves with each step.
    const sim::Time end = clock.now() + sim::from_ms(ms);
    while (clock.now() < end)
      clock.advance(sim::from_us(100));
  }

  // Members are built in this order: the panel and the layer take the clock, and the layer takes
  // the config, so those must stay above them.
  sim::VirtualClock clock;
  sim::Nt35510 panel{clock};
  sim::TouchLayerConfig config;
  sim::TouchLayer layer{clock, config};
};

TEST_F(StylusOnGlass, FindsACrossCentreButNotRedTextOrARedPage)
{
  simapp::ScreenWatch watch(panel);
  EXPECT_FALSE(watch.find_cross());
  // 20 pixels, against the 26 of a cross's bar.
  for (int x = 40; x < 60; ++x) // a red line too short for a bar
    plant(x, 300, 0xF800);
  EXPECT_FALSE(watch.find_cross());
  cross(460, 780);
  ASSERT_TRUE(watch.find_cross());
  EXPECT_EQ(*watch.find_cross(), (simapp::GlassSpot{460, 780}));
  panel.mutable_state().memory.fill(0xF800);
  EXPECT_FALSE(watch.find_cross());
  // A bar or an upright one pixel longer than a cross's is none.
  panel.mutable_state().memory.fill(0xFFFF);
  cross(200, 400);
  // The bar ends at x = 213, so this pixel makes it 27 long.
  plant(200 + 14, 400, 0xF800);
  EXPECT_FALSE(watch.find_cross());
  panel.mutable_state().memory.fill(0xFFFF);
  cross(200, 400);
  // The upright starts at y = 388; the pixel at 387 lengthens it at the other end.
  plant(200, 400 - 13, 0xF800);
  EXPECT_FALSE(watch.find_cross());
}

TEST_F(StylusOnGlass, TapCrossWaitsForACrossHoldsItsCentre)
{
  simapp::ScriptSource script(parse_scenario("tap cross 2 -1 for 50ms\ntap cross\n", "t").actions);
  simapp::StylusRunner runner(clock, layer, panel, script);
  runner.start();
  run_for(20);
  EXPECT_FALSE(layer.held()) << "no cross yet";
  cross(20, 20);
  run_for(3);
  ASSERT_TRUE(layer.held());
  // The offset of the action is added to the centre found: 20 + 2 and 20 - 1.
  EXPECT_EQ(layer.position(clock.now()), (sim::GlassPoint{22, 19}));
  // The hold began within the 3 ms before, so its 50 ms run out inside this span.
  run_for(50);
  EXPECT_FALSE(layer.held());
  run_for(200);
  EXPECT_FALSE(layer.held()) << "the cross just tapped is not a new one";
  // Painting the old cross white leaves a single cross on the glass when the new one appears.
  cross(20, 20, 0xFFFF);
  cross(460, 20);
  run_for(3);
  EXPECT_TRUE(layer.held());
  EXPECT_EQ(layer.position(clock.now()), (sim::GlassPoint{460, 20}));
  run_for(100);
  EXPECT_TRUE(runner.finished());
}

TEST_F(StylusOnGlass, WaitsEndOnTheScreenOrTheTime)
{
  simapp::ScriptSource script(parse_scenario("wait-for text-ok\npress 5 5\nwait 10ms\nlift\n", "t").actions);
  simapp::StylusRunner runner(clock, layer, panel, script);
  runner.start();
  run_for(50);
  EXPECT_FALSE(layer.held());
  // Blue on every second column from 35 to 217, over 16 rows, is enough to count as the text-ok
  // screen; no real letters are needed.
  for (int y = 110; y < 126; ++y)
    for (int x = 35; x < 218; x += 2)
      plant(x, y, 0x001F);
  run_for(2);
  EXPECT_TRUE(layer.held());
  // The 10 ms wait started during the 2 ms before, so the lift falls inside this span.
  run_for(10);
  EXPECT_FALSE(layer.held());
  EXPECT_TRUE(runner.finished());
  // Waits count as started actions too, not just those that move the stylus.
  EXPECT_EQ(runner.actions_started(), 4U);
}

} // namespace
