// Points, fills, lines, rectangles, circles and triangles of the graphics layer, as the
// bus carries them to the panel and as the panel's memory ends up.
#include "board_fixture.h"
#include "bus_decode.h"
#include "gui.h"

#include <algorithm>
#include <set>
#include <utility>

namespace test {
namespace {

using Points = std::vector<std::pair<unsigned, unsigned>>;

// The positions of plots, in order, without their colours.
Points positions(const std::vector<Plot> &p)
{
  Points out;
  // Order and repeats are kept, so a test can pin down the exact drawing sequence, including
  // pixels that are plotted twice.
  for (const auto &q : p)
    out.emplace_back(q.x, q.y);
  return out;
}

class GuiShapes : public BoardTest
{
protected:
  void SetUp() override
  {
    bring_up_panel();
    // Clearing after the bring-up leaves only the traffic of the test body in the recording. The
    // exact window counts below depend on this.
    rec.clear();
  }

  // Every plot of the recording is a 1x1 window with exactly one word, in the pen colour.
  ::testing::AssertionResult all_single_plots(std::uint16_t color)
  {
    // An empty recording passes, so callers also check the positions or the number of plots. A
    // window reset would fail here because it spans the whole panel, so success also shows that
    // the drawing ended without one.
    for (const auto &s : streams(rec.bus)) {
      if (s.window.width() != 1 || s.window.height() != 1 || s.words.size() != 1)
        return ::testing::AssertionFailure()
               << "window " << s.window << " with " << s.words.size() << " words";
      if (s.words[0] != color)
        return ::testing::AssertionFailure() << "colour 0x" << std::hex << s.words[0];
    }
    return ::testing::AssertionSuccess();
  }
};

// ---- points and fills -------------------------------------------------------------------

TEST_F(GuiShapes, PointIsOneCellWindowAndOneWordInItsOwnColour)
{
  POINT_COLOR = RED;
  gui_drawpoint(300, 700, GREEN);
  const auto s = streams(rec.bus);
  // One stream means that a point, unlike a fill, leaves its one-pixel window set and sends no
  // reset.
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].window, (Window{300, 700, 300, 700}));
  EXPECT_EQ(s[0].words, std::vector<std::uint16_t>{GREEN});
  EXPECT_EQ(board.panel().pixel(300, 700), GREEN);
  EXPECT_EQ(POINT_COLOR, RED);
}

struct FillCase
{
  // Both corners are inclusive: 10,20 to 12,21 is 3 x 2 pixels, and equal corners give one pixel.
  unsigned sx, sy, ex, ey;
};

class GuiFill : public GuiShapes, public ::testing::WithParamInterface<FillCase>
{
};

TEST_P(GuiFill, StreamsExactlyItsAreaThenResetsTheWindow)
{
  const FillCase c = GetParam();
  lcd_fill(std::uint16_t(c.sx), std::uint16_t(c.sy), std::uint16_t(c.ex), std::uint16_t(c.ey), 0x1234);
  // The last two arguments are the width and height of the current orientation, which fix the
  // reset window expected after the fill.
  EXPECT_TRUE(one_fill(rec.bus, {c.sx, c.sy, c.ex, c.ey}, 0x1234, 480, 800));
  // The corners and the pixels just outside them.
  EXPECT_EQ(board.panel().pixel(int(c.sx), int(c.sy)), 0x1234);
  EXPECT_EQ(board.panel().pixel(int(c.ex), int(c.ey)), 0x1234);
  // Column 479 and row 799 are the last on the panel, so a fill that reaches them has no outside
  // neighbour to check on that side. The whole-panel case skips both checks.
  if (c.ex < 479) {
    EXPECT_NE(board.panel().pixel(int(c.ex) + 1, int(c.ey)), 0x1234);
  }
  if (c.ey < 799) {
    EXPECT_NE(board.panel().pixel(int(c.ex), int(c.ey) + 1), 0x1234);
  }
}

// From the first case to the last: a single pixel, a small block, a full row, a full column, the
// whole panel, and a block that ends in the bottom right corner.
INSTANTIATE_TEST_SUITE_P(, GuiFill,
                         ::testing::Values(FillCase{7, 9, 7, 9}, FillCase{10, 20, 12, 21},
                                           FillCase{0, 5, 479, 5}, FillCase{5, 0, 5, 799},
                                           FillCase{0, 0, 479, 799}, FillCase{300, 600, 479, 799}));

TEST_F(GuiShapes, FillWithReversedCornersOnlyResetsTheWindow)
{
  // Reversal on one axis is enough to suppress the fill: the first case reverses only x, the
  // second only y, the third both. The last is reversed by a single column, with the end at 0.
  const FillCase reversed[] = {{10, 10, 9, 20}, {10, 10, 20, 9}, {479, 799, 0, 0}, {1, 0, 0, 0}};
  for (const auto &c : reversed) {
    rec.clear();
    lcd_fill(std::uint16_t(c.sx), std::uint16_t(c.sy), std::uint16_t(c.ex), std::uint16_t(c.ey), RED);
    const auto s = streams(rec.bus);
    // The single stream is the reset, so the reversed area is never opened as a window.
    ASSERT_EQ(s.size(), 1u) << c.sx << "," << c.sy << " to " << c.ex << "," << c.ey;
    EXPECT_EQ(s[0].window, (Window{0, 0, 479, 799}));
    EXPECT_TRUE(s[0].words.empty());
  }
}

TEST_F(GuiShapes, FillResetsTheWindowToTheOrientationsSize)
{
  lcd_direction(1);
  // The orientation change may use the bus itself, so the recording starts again after it. The
  // area below reaches column 799, which exists only when the panel is 800 wide.
  rec.clear();
  lcd_fill(700, 400, 799, 479, BLUE);
  EXPECT_TRUE(one_fill(rec.bus, {700, 400, 799, 479}, BLUE, 800, 480));
}

TEST_F(GuiShapes, FilledRectangleUsesThePenColourOfTheCall)
{
  POINT_COLOR = MAGENTA;
  lcd_drawfillrectangle(20, 30, 25, 33);
  EXPECT_TRUE(one_fill(rec.bus, {20, 30, 25, 33}, MAGENTA, 480, 800));
  EXPECT_EQ(POINT_COLOR, MAGENTA);
}

// ---- lines ------------------------------------------------------------------------------

struct LineCase
{
  unsigned x1, y1, x2, y2;
  // The full plot sequence, repeats included. Its length is the longer axis distance plus two:
  // (0,0) to (4,1) gives 4 + 2 = 6 plots.
  Points want;
};

class GuiLine : public GuiShapes, public ::testing::WithParamInterface<LineCase>
{
};

// Sequences are compared rather than sets, because direction matters. From (0,0) to (4,1) the row
// changes only at the last plot, so columns 1 to 3 lie on row 0. In reverse they lie on row 1, and
// the two lines share only their end points.
TEST_P(GuiLine, StepperPlotsThisSequenceInThePenColour)
{
  const LineCase c = GetParam();
  POINT_COLOR = 0xABCD;
  lcd_drawline(std::uint16_t(c.x1), std::uint16_t(c.y1), std::uint16_t(c.x2), std::uint16_t(c.y2));
  EXPECT_EQ(positions(plots(rec.bus)), c.want);
  EXPECT_TRUE(all_single_plots(0xABCD));
}

// The start pixel comes twice (the first step stays put) and the short axis steps at the end
// of each run, so a line and its reverse are different pixel sets.
INSTANTIATE_TEST_SUITE_P(
    , GuiLine,
    ::testing::Values(LineCase{5, 5, 5, 5, {{5, 5}, {5, 5}}},
                      LineCase{0, 0, 3, 0, {{0, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}}},
                      LineCase{3, 0, 0, 0, {{3, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}}},
                      LineCase{2, 5, 2, 2, {{2, 5}, {2, 5}, {2, 4}, {2, 3}, {2, 2}}},
                      LineCase{0, 0, 4, 2, {{0, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
                      LineCase{0, 0, 4, 1, {{0, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}}},
                      LineCase{4, 1, 0, 0, {{4, 1}, {4, 1}, {3, 1}, {2, 1}, {1, 1}, {0, 0}}},
                      LineCase{0, 0, 1, 3, {{0, 0}, {0, 0}, {0, 1}, {0, 2}, {1, 3}}},
                      LineCase{3, 3, 0, 0, {{3, 3}, {3, 3}, {2, 2}, {1, 1}, {0, 0}}},
                      LineCase{10, 0, 7, 3, {{10, 0}, {10, 0}, {9, 1}, {8, 2}, {7, 3}}}));

TEST_F(GuiShapes, DiagonalPlotsDistancePlusTwoEndingOnFarCorner)
{
  POINT_COLOR = BLUE;
  lcd_drawline(0, 0, 479, 799);
  const auto p = positions(plots(rec.bus));
  // The longer axis covers 799 rows, and 799 + 2 = 801 plots.
  ASSERT_EQ(p.size(), 801u);
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[0], std::make_pair(0u, 0u));
  EXPECT_EQ(p.back(), std::make_pair(479u, 799u));
  // After the doubled start every plot is one row further and at most one column.
  for (std::size_t i = 2; i < p.size(); ++i) {
    ASSERT_EQ(p[i].second, p[i - 1].second + 1) << i;
    // The subtraction is unsigned, so a step to the left would wrap to a huge value and fail this
    // check too.
    ASSERT_LE(p[i].first - p[i - 1].first, 1u) << i;
  }
  EXPECT_TRUE(all_single_plots(BLUE));
  EXPECT_EQ(board.panel().pixel(479, 799), BLUE);
}

// ---- rectangles -------------------------------------------------------------------------

TEST_F(GuiShapes, RectangleIsTopLeftBottomRightLinesByPixel)
{
  POINT_COLOR = RED;
  lcd_drawrectangle(2, 3, 4, 5);
  // Horizontal sides run left to right and vertical sides top to bottom, each with its own doubled
  // start. That makes 4 x 4 = 16 plots, with the top left corner plotted four times because two
  // sides start there.
  const Points want = {
      {2, 3}, {2, 3}, {3, 3}, {4, 3}, // top
      {2, 3}, {2, 3}, {2, 4}, {2, 5}, // left
      {2, 5}, {2, 5}, {3, 5}, {4, 5}, // bottom
      {4, 3}, {4, 3}, {4, 4}, {4, 5}, // right
  };
  EXPECT_EQ(positions(plots(rec.bus)), want);
  EXPECT_TRUE(all_single_plots(RED));
  EXPECT_NE(board.panel().pixel(3, 4), RED); // the inside is left alone
}

TEST_F(GuiShapes, RectangleWithEqualCornersIsFourOnePointLines)
{
  lcd_drawrectangle(9, 9, 9, 9);
  // Each of the four sides degenerates to a line with equal ends, which plots its point twice: 4 x
  // 2 = 8.
  EXPECT_EQ(positions(plots(rec.bus)), Points(8, {9, 9}));
}

// ---- circles ----------------------------------------------------------------------------

using PointSet = std::set<std::pair<int, int>>;

// Distinct plotted points, relative to the centre (xc, yc).
PointSet relative_set(const std::vector<Plot> &p, int xc, int yc)
{
  // Coordinates become signed before the subtraction, so points left of or above the centre come
  // out negative. The set drops repeats, which is why callers check the number of plots
  // separately.
  PointSet out;
  for (const auto &q : p)
    out.insert({int(q.x) - xc, int(q.y) - yc});
  return out;
}

// The eight-way images of the offsets (x, y) visited by the midpoint method.
PointSet octants(const std::vector<std::pair<int, int>> &offsets)
{
  // Images that coincide collapse in the set. An offset with x = 0 or x = y leaves four points,
  // any other leaves eight, and (0, 0) leaves one. For radius 3, (0,3), (1,3) and (2,2) give 4 + 8
  // + 4 = 16.
  PointSet out;
  for (auto [x, y] : offsets)
    for (int sx : {-1, 1})
      for (int sy : {-1, 1}) {
        out.insert({sx * x, sy * y});
        out.insert({sx * y, sy * x});
      }
  return out;
}

TEST_F(GuiShapes, CircleOfRadiusZeroPlotsTheCentreEightTimes)
{
  gui_circle(100, 200, GREEN, 0, 0);
  const auto p = plots(rec.bus);
  EXPECT_EQ(positions(p), Points(8, {100, 200}));
  EXPECT_TRUE(all_single_plots(GREEN));
}

TEST_F(GuiShapes, RadiusOneCirclePlotsNeighboursTwiceByOctant)
{
  gui_circle(100, 200, GREEN, 1, 0);
  // The only offset is (0, 1). Mirroring its zero x changes nothing, so the points above and below
  // come as adjacent pairs, while the left and right points alternate.
  const Points want = {{100, 201}, {100, 201}, {100, 199}, {100, 199},
                       {101, 200}, {99, 200},  {101, 200}, {99, 200}};
  EXPECT_EQ(positions(plots(rec.bus)), want);

  rec.clear();
  gui_circle(100, 200, GREEN, 1, 1);
  const auto p = plots(rec.bus);
  // Filling adds the offset (0, 0) to (0, 1), and two offsets with eight images each make 16
  // plots. The centre alone takes eight of them.
  EXPECT_EQ(p.size(), 16u);
  EXPECT_EQ(relative_set(p, 100, 200), (PointSet{{0, 0}, {0, 1}, {0, -1}, {1, 0}, {-1, 0}}));
}

TEST_F(GuiShapes, CircleOutlineVisitsTheMidpointOffsets)
{
  const struct
  {
    int r;
    // The offsets of one octant, with x rising from 0 and y falling from the radius while x does
    // not exceed y. Mirroring and swapping them gives the rest of the circle.
    std::vector<std::pair<int, int>> offsets;
  } cases[] = {
      {3, {{0, 3}, {1, 3}, {2, 2}}},
      {5, {{0, 5}, {1, 5}, {2, 5}, {3, 4}}},
      {10, {{0, 10}, {1, 10}, {2, 10}, {3, 10}, {4, 9}, {5, 9}, {6, 8}, {7, 7}}},
  };
  for (const auto &c : cases) {
    rec.clear();
    gui_circle(200, 300, RED, c.r, 0);
    const auto p = plots(rec.bus);
    // Plots are counted with repeats, eight for each offset, even where images coincide. Radius 10
    // has 8 offsets and so 64 plots.
    EXPECT_EQ(p.size(), 8 * c.offsets.size()) << "r " << c.r;
    EXPECT_EQ(relative_set(p, 200, 300), octants(c.offsets)) << "r " << c.r;
  }
  // r = 3 outline: 24 plots over 16 pixels.
  rec.clear();
  gui_circle(200, 300, RED, 3, 0);
  EXPECT_EQ(relative_set(plots(rec.bus), 200, 300).size(), 16u);
}

TEST_F(GuiShapes, CircleVisitsTheEightImagesOfAnOffsetInOrder)
{
  gui_circle(50, 60, BLUE, 5, 0);
  const auto p = positions(plots(rec.bus));
  // This must stop the test on a short recording, since the iterators below reach 16 plots in. The
  // first eight belong to the offset (0, 5) and are skipped.
  ASSERT_GE(p.size(), 16u);
  // The second offset (1, 5).
  const Points want = {{51, 65}, {49, 65}, {51, 55}, {49, 55}, {55, 61}, {45, 61}, {55, 59}, {45, 59}};
  EXPECT_EQ(Points(p.begin() + 8, p.begin() + 16), want);
}

TEST_F(GuiShapes, FilledCircleOfRadiusThreeCoversTheDisc)
{
  POINT_COLOR = BLACK;
  gui_circle(40, 40, CYAN, 3, 1);
  const auto p = plots(rec.bus);
  // Eight offsets with eight images each: (0,0) to (0,3), (1,1) to (1,3), and (2,2), which is 4 +
  // 3 + 1. Many images coincide, so the 64 plots cover only 37 pixels.
  EXPECT_EQ(p.size(), 64u);
  PointSet disc;
  // The limit is 10 rather than 3 x 3 = 9 because the outline visits (1, 3), and 1 + 9 = 10. The
  // next candidate, (2, 3), gives 13 and stays outside.
  for (int dx = -3; dx <= 3; ++dx)
    for (int dy = -3; dy <= 3; ++dy)
      if (dx * dx + dy * dy <= 10)
        disc.insert({dx, dy});
  ASSERT_EQ(disc.size(), 37u);
  EXPECT_EQ(relative_set(p, 40, 40), disc);
  EXPECT_TRUE(all_single_plots(CYAN));
  EXPECT_EQ(POINT_COLOR, BLACK);
}

TEST_F(GuiShapes, CircleWithNegativeRadiusDrawsNothing)
{
  gui_circle(40, 40, CYAN, -1, 0);
  gui_circle(40, 40, CYAN, -4, 1);
  // Not even a window command is sent, in outline or filled mode, whereas a reversed fill still
  // sends its reset.
  EXPECT_TRUE(rec.bus.empty());
}

// ---- triangles --------------------------------------------------------------------------

TEST_F(GuiShapes, TriangleIsItsThreeEdgesEachInItsOwnDirection)
{
  POINT_COLOR = RED;
  // The edges run from first to second corner, second to third, and third back to first, so the
  // order of the arguments sets the direction of each line.
  draw_triangel(0, 0, 4, 1, 0, 1);
  const Points want = {
      {0, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, // (0,0) to (4,1)
      {4, 1}, {4, 1}, {3, 1}, {2, 1}, {1, 1}, {0, 1}, // (4,1) to (0,1)
      {0, 1}, {0, 1}, {0, 0},                         // (0,1) to (0,0)
  };
  EXPECT_EQ(positions(plots(rec.bus)), want);
  EXPECT_TRUE(all_single_plots(RED));

  // Given the other way round, the long edge runs from (4,1) to (0,0): other pixels.
  rec.clear();
  draw_triangel(0, 0, 0, 1, 4, 1);
  const auto p = positions(plots(rec.bus));
  // The first order covers nine pixels, with (1,0), (2,0) and (3,0) on the top row. In the second
  // order the long edge stays on row 1 until its last plot, which leaves six pixels.
  EXPECT_NE(std::set(p.begin(), p.end()), std::set(want.begin(), want.end()));
}

struct Span
{
  // Row y, covered from column a to column b, both inclusive.
  unsigned y, a, b;
  // Needed by the comparison of whole span vectors; the stream operator below makes their
  // differences readable in a failure message.
  bool operator==(const Span &o) const { return y == o.y && a == o.a && b == o.b; }
};
std::ostream &operator<<(std::ostream &s, const Span &p)
{
  return s << "row " << p.y << ": " << p.a << ".." << p.b;
}

struct TriangleCase
{
  // Also becomes the suffix of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char *name;
  unsigned x[3], y[3];
  // Rows from top to bottom, one span each; the comparison depends on this order.
  std::vector<Span> want;
};
void PrintTo(const TriangleCase &c, std::ostream *os) { *os << c.name; }

class GuiFillTriangle : public GuiShapes, public ::testing::WithParamInterface<TriangleCase>
{
protected:
  // The recording as one-row fills, each followed by the whole-panel window reset.
  ::testing::AssertionResult spans(std::vector<Span> &out, std::uint16_t color)
  {
    const auto s = streams(rec.bus);
    // Streams are read in pairs, a span and its reset. Rejecting an odd count here keeps the
    // access to s[i + 1] within the vector.
    if (s.size() % 2 != 0)
      return ::testing::AssertionFailure() << s.size() << " windows";
    for (std::size_t i = 0; i < s.size(); i += 2) {
      const Window w = s[i].window;
      if (w.height() != 1 || s[i].words.size() != w.width())
        return ::testing::AssertionFailure() << "span " << w << " with " << s[i].words.size() << " words";
      if (std::count(s[i].words.begin(), s[i].words.end(), color) != std::ptrdiff_t(w.width()))
        return ::testing::AssertionFailure() << "span " << w << " not all in the pen colour";
      if (!(s[i + 1].window == Window{0, 0, 479, 799}) || !s[i + 1].words.empty())
        return ::testing::AssertionFailure() << "span " << w << " not followed by the window reset";
      // Spans are appended and the vector is not cleared first, so the caller has to pass an empty
      // one.
      out.push_back({w.y0, w.x0, w.x1});
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_P(GuiFillTriangle, OneSpanPerRowAnyCornerOrder)
{
  const TriangleCase c = GetParam();
  // The indices must start in ascending order: next_permutation then goes through all six orders
  // and returns false after the last. The do-while form tests the initial order as well.
  int order[3] = {0, 1, 2};
  POINT_COLOR = GREEN;
  do {
    rec.clear();
    fill_triangel(std::uint16_t(c.x[order[0]]), std::uint16_t(c.y[order[0]]), std::uint16_t(c.x[order[1]]),
                  std::uint16_t(c.y[order[1]]), std::uint16_t(c.x[order[2]]), std::uint16_t(c.y[order[2]]));
    std::vector<Span> got;
    ASSERT_TRUE(spans(got, GREEN)) << order[0] << order[1] << order[2];
    EXPECT_EQ(got, c.want) << "corners in the order " << order[0] << order[1] << order[2];
  } while (std::next_permutation(order, order + 3));
  EXPECT_EQ(POINT_COLOR, GREEN);
}

// Edge columns come from integer division that truncates toward zero. In "mirrored" the long edge
// runs from (8,0) to (6,8), so row 1 is 8 + (-2 / 8) = 8, where rounding down would give 7. Its
// lower short edge, from (0,4) to (6,8), gives 6 * 3 / 4 = 4 on row 7.
INSTANTIATE_TEST_SUITE_P(
    , GuiFillTriangle,
    ::testing::Values(
        TriangleCase{"one_point", {7, 7, 7}, {9, 9, 9}, {{9, 7, 7}}},
        TriangleCase{"one_row", {5, 1, 9}, {2, 2, 2}, {{2, 1, 9}}},
        TriangleCase{"two_rows", {0, 5, 2}, {0, 1, 1}, {{0, 0, 0}, {1, 2, 5}}},
        TriangleCase{"flat_bottom", {3, 0, 6}, {0, 3, 3}, {{0, 3, 3}, {1, 2, 4}, {2, 1, 5}, {3, 0, 6}}},
        TriangleCase{"flat_top", {0, 6, 3}, {0, 0, 3}, {{0, 0, 6}, {1, 1, 5}, {2, 2, 4}, {3, 3, 3}}},
        // On row 7 the edge from (8,4) to (2,8) ends at column 4: -18 / 4 truncates to -4.
        TriangleCase{"truncating",
                     {0, 8, 2},
                     {0, 4, 8},
                     {{0, 0, 0},
                      {1, 0, 2},
                      {2, 0, 4},
                      {3, 0, 6},
                      {4, 1, 8},
                      {5, 1, 7},
                      {6, 1, 5},
                      {7, 1, 4},
                      {8, 2, 2}}},
        TriangleCase{"mirrored",
                     {8, 0, 6},
                     {0, 4, 8},
                     {{0, 8, 8},
                      {1, 6, 8},
                      {2, 4, 8},
                      {3, 2, 8},
                      {4, 0, 7},
                      {5, 1, 7},
                      {6, 3, 7},
                      {7, 4, 7},
                      {8, 6, 6}}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace test
