// The demo cycle run by the firmware from its reset entry, seen as a person sees it: one
// picture of the glass each time it settles, in order, with the time it stayed up.
#include <algorithm>
#include <memory>
#include <string>

#include "board_fixture.h"
#include "pic.h"
#include "sim/board/glass_camera.h"

namespace test {
namespace {

// The glass in the coordinates of a drawing made in address mode `mode` (0x00, 0x60,
// 0xC0, 0xA0 for orientations 0 to 3), as RGB565.
class Glass
{
public:
  Glass(const sim::GlassImage &image, std::uint8_t mode) : image_(image), mode_(mode) {}
  std::uint16_t at(unsigned x, unsigned y) const
  {
    const std::uint8_t *p = &image_.rgb[sim::Nt35510::physical_index(mode_, int(x), int(y)) * 3];
    return std::uint16_t(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
  }
  unsigned width() const { return (mode_ & sim::Nt35510::kExchange) ? 800 : 480; }
  unsigned height() const { return (mode_ & sim::Nt35510::kExchange) ? 480 : 800; }

  bool row_is(unsigned y, std::uint16_t c) const
  {
    for (unsigned x = 0; x < width(); ++x)
      if (at(x, y) != c)
        return false;
    return true;
  }
  // The frame of a test page in this orientation: both bars across the whole width, the
  // page white below the title bar.
  bool framed() const
  {
    return row_is(0, BLUE) && row_is(19, BLUE) && row_is(21, WHITE) && row_is(height() - 1, BLUE);
  }
  bool logo_at(unsigned x0, unsigned y0) const
  {
    for (unsigned y = 0; y < PIC_QUORVEL_H; ++y)
      for (unsigned x = 0; x < PIC_QUORVEL_W; ++x) {
        const std::size_t i = 2 * (std::size_t(y) * PIC_QUORVEL_W + x);
        if (at(x0 + x, y0 + y) != std::uint16_t(gImage_quorvel[i] | (gImage_quorvel[i + 1] << 8)))
          return false;
      }
    return true;
  }
  std::size_t count(unsigned x0, unsigned y0, unsigned x1, unsigned y1, std::uint16_t c) const
  {
    std::size_t n = 0;
    for (unsigned y = y0; y <= y1; ++y)
      for (unsigned x = x0; x <= x1; ++x)
        n += at(x, y) == c;
    return n;
  }

private:
  const sim::GlassImage &image_;
  std::uint8_t mode_;
};

// Names what a picture shows from a few marks of each screen.
std::string what(const sim::GlassImage &image)
{
  if (std::all_of(image.rgb.begin(), image.rgb.end(), [](std::uint8_t v) { return v == 0; }))
    return "dark"; // backlight off or the panel not displaying
  const Glass g(image, 0x00);
  const std::uint8_t modes[4] = {0x00, 0x60, 0xC0, 0xA0};
  const char *rotations[4] = {"rotation 0", "rotation 90", "rotation 180", "rotation 270"};
  for (int k = 0; k < 4; ++k) {
    const Glass r(image, modes[k]);
    if (r.framed() && r.logo_at(30, 50))
      return rotations[k];
  }
  if (!g.framed()) {
    // A full-screen colour with its label and nothing else.
    const std::uint16_t fill = g.at(0, 0);
    const char *name = fill == WHITE   ? "white"
                       : fill == RED   ? "red"
                       : fill == GREEN ? "green"
                       : fill == BLUE  ? "blue"
                                       : "?";
    const std::uint16_t ink = fill == BLUE ? RED : BLUE;
    const std::size_t label = g.count(20, 30, 79, 45, ink);
    const std::size_t rest = 480u * 800u - g.count(0, 0, 479, 799, fill);
    return label > 20 && label == rest ? name : "?";
  }
  if (g.count(0, 30, 479, 45, RED) > 50 && g.count(0, 90, 479, 105, MAGENTA) > 50)
    return "title";
  if (g.at(40, 55) == RED && g.at(40, 205) == LIGHTGREEN)
    return "read-back";
  if (g.logo_at(50, 300))
    return "picture";
  if (g.at(130, 350) == RED) // leftmost point of the first circle
    return g.at(140, 350) == RED ? "circles filled" : "circles";
  if (g.at(160, 325) == RED) // left edge of the first square
    return g.at(165, 325) == RED ? "rectangles filled" : "rectangles";
  if (g.at(170, 380) == RED) // base of the first triangle
    return g.at(189, 370) == RED ? "triangles filled" : "triangles";
  if (g.count(0, 120, 479, 135, YELLOW) > 100)
    return "english";
  if (g.count(0, 30, 479, 45, YELLOW) > 100)
    return "chinese";
  return "?";
}

struct Shot
{
  sim::Time time;
  std::string what;
  sim::GlassImage image;
};

class Keep final : public sim::PictureSink
{
public:
  void on_picture(const sim::Picture &p) override { shots.push_back({p.time, what(*p.image), *p.image}); }
  std::vector<Shot> shots;
};

// What the cycle shows, in order, and how long each picture stays up at least.
struct Expected
{
  const char *what;
  unsigned pause_ms;
};
constexpr Expected kCycle[] = {
    {"title", 1500},       {"read-back", 1500},      {"white", 1500},        {"red", 1500},
    {"green", 1500},       {"blue", 1500},           {"rectangles", 1500},   {"rectangles filled", 1500},
    {"circles", 1500},     {"circles filled", 1500}, {"triangles", 1500},    {"triangles filled", 1500},
    {"english", 1200},     {"chinese", 1200},        {"picture", 2400},      {"rotation 0", 2000},
    {"rotation 90", 2000}, {"rotation 180", 2000},   {"rotation 270", 2000},
};
constexpr std::size_t kPerCycle = sizeof kCycle / sizeof kCycle[0];

// One run from the reset entry through a whole cycle, the touch screen's reset included
// (nobody touches), into the next title screen; shared by the tests of this file.
struct CycleRun
{
  sim::RunResult::Stop stop;
  std::size_t reset_at = 0;   // pictures taken before the reset
  std::size_t next_title = 0; // the first picture after the reset with something on the glass
  std::vector<Shot> shots;
  std::string console;
};

class Cycle : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    sim::Board board;
    Keep keep;
    sim::GlassCamera camera(board, keep);
    auto run = std::make_unique<CycleRun>();
    run->stop = board.run(sim::from_ms(60000)).stop;
    if (run->stop == sim::RunResult::Stop::SystemReset) {
      // The touch screen's last page, if the reset came before the camera saw it settle.
      sim::GlassImage now;
      board.render_glass(now);
      if (keep.shots.empty() || !(keep.shots.back().image == now))
        camera.capture("reset");
      run->reset_at = keep.shots.size();
      board.system_reset();
      board.run(board.clock().now() + sim::from_ms(1500));
    }
    run->next_title = run->reset_at;
    while (run->next_title < keep.shots.size() && keep.shots[run->next_title].what == "dark")
      ++run->next_title;
    run->shots = std::move(keep.shots);
    run->console = board.console();
    run_ = std::move(run);
  }
  static void TearDownTestSuite() { run_.reset(); }

  static const CycleRun &run() { return *run_; }
  static const std::vector<Shot> &shots() { return run_->shots; }

private:
  static std::unique_ptr<CycleRun> run_;
};
std::unique_ptr<CycleRun> Cycle::run_;

TEST_F(Cycle, ShowsScreensInOrderThenTouchScreenThenStartsAgain)
{
  ASSERT_EQ(run().stop, sim::RunResult::Stop::SystemReset) << "the touch screen ends the cycle";
  ASSERT_GT(run().reset_at, kPerCycle) << "the touch screen shows something before the reset";
  ASSERT_GT(shots().size(), run().next_title);
  std::vector<std::string> seen, want;
  for (std::size_t k = 0; k < kPerCycle; ++k) {
    seen.push_back(shots()[k].what);
    want.push_back(kCycle[k].what);
  }
  seen.push_back(shots()[run().next_title].what);
  want.push_back("title");
  EXPECT_EQ(seen, want);
  EXPECT_EQ(run().console, "id is 80id is 80id is 80") << "start-up, the read-back screen, start-up again";
}

TEST_F(Cycle, TitleScreenIsTheSameInTheNextCycle)
{
  ASSERT_GT(shots().size(), run().next_title);
  EXPECT_TRUE(shots()[run().next_title].image == shots()[0].image)
      << "the second title screen differs from the first";
}

TEST_F(Cycle, ScreenAfterTheRotationsIsDrawnInOrientationZero)
{
  // The touch screen's first mark, a red cross centred on (20, 20) of orientation 0; drawn in
  // orientation 3 it would sit at the glass's bottom-left corner instead.
  ASSERT_GT(shots().size(), kPerCycle);
  const Glass glass(shots()[kPerCycle].image, 0x00);
  EXPECT_EQ(glass.at(20, 20), RED);
  EXPECT_EQ(glass.at(8, 20), RED);
  EXPECT_EQ(glass.at(20, 779), WHITE);
}

TEST_F(Cycle, EachPictureStaysUpForItsPause)
{
  ASSERT_GT(shots().size(), kPerCycle);
  const sim::Time slack = sim::from_ms(250); // drawing the next screen
  for (std::size_t k = 0; k < kPerCycle; ++k) {
    const sim::Time up = shots()[k + 1].time - shots()[k].time;
    EXPECT_GE(up, sim::from_ms(kCycle[k].pause_ms)) << k << ": " << kCycle[k].what;
    EXPECT_LE(up, sim::from_ms(kCycle[k].pause_ms) + slack) << k << ": " << kCycle[k].what;
  }
  // From the read-back screen to the next title: the pauses of the display tests, 29.3 s,
  // plus their drawing (about 1.5 s with the firmware's own work as calibrated); a whole
  // cycle adds the title screen's 1.5 s.
  const sim::Time tests = shots()[kPerCycle].time - shots()[1].time; // up to the touch screen
  EXPECT_GE(tests, sim::from_ms(29300));
  EXPECT_LE(tests, sim::from_ms(29300 + 2000));
  const sim::Time cycle = shots()[kPerCycle].time - shots()[0].time;
  EXPECT_GE(cycle, sim::from_ms(30800));
  EXPECT_LE(cycle, sim::from_ms(30800 + 2000));
}

} // namespace
} // namespace test
