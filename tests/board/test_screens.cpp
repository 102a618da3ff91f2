// The demo screens called one by one on a panel brought up from power-on: the test-page
// frame, the title screen and the display tests, as the panel memory holds them.
#include <cstring>
#include <string>

#include "board_fixture.h"
#include "bus_decode.h"
#include "gui.h"
#include "pic.h"
#include "screen_text.h"
#include "test.h"

namespace test {
namespace {

// The text has 26 characters, 208 pixels at 8 a character. Centred it starts at (480 - 208) / 2 =
// 136 or (800 - 208) / 2 = 296, which are the `footer_x` values of the frame cases.
constexpr const char *kFooter = "http://www.quorvel.example";

// The drawing calls take a pointer to non-const bytes, so the const of the literal is cast away.
// That holds only while the callee does not write through the pointer.
std::uint8_t *text(const char *s) { return reinterpret_cast<std::uint8_t *>(const_cast<char *>(s)); }

// The panel memory as the drawing of one orientation sees it: (x, y) in the coordinates
// of the address mode `mode` (0x00, 0x60, 0xC0, 0xA0 for orientations 0 to 3).
class Page
{
public:
  // Reads the page in the address mode the panel has now. If the orientation was changed after the
  // drawing, name the mode of the drawing with the other constructor.
  explicit Page(const sim::Nt35510 &panel) : Page(panel, panel.state().address_mode) {}
  // Copies the whole panel memory, so a page taken before further drawing keeps its pixels. The
  // comparisons depend on this, because `reference` draws over the same panel.
  Page(const sim::Nt35510 &panel, std::uint8_t mode)
      : memory_(panel.state().memory.begin(), panel.state().memory.end()), mode_(mode)
  {
  }
  // The exchange bit swaps the axes: mode 0x60 gives a page 800 wide and 480 high, mode 0x00 one
  // 480 wide and 800 high.
  unsigned width() const { return (mode_ & sim::Nt35510::kExchange) ? 800 : 480; }
  unsigned height() const { return (mode_ & sim::Nt35510::kExchange) ? 480 : 800; }
  // The coordinates are not checked against the page size, so callers must keep x below `width()`
  // and y below `height()`.
  std::uint16_t at(unsigned x, unsigned y) const
  {
    return memory_[sim::Nt35510::physical_index(mode_, int(x), int(y))];
  }

private:
  std::vector<std::uint16_t> memory_;
  std::uint8_t mode_;
};

// Both corners belong to the area: {0, 19, 479, 19} is one row of 480 pixels. An end below its
// start covers no pixel and would pass a comparison unseen, and since the fields are unsigned, an
// expression such as `title_x - 1` needs a start column above 0.
struct Area
{
  unsigned x0, y0, x1, y1; // inclusive
};

std::string hex(std::uint16_t v)
{
  // "0x" and four digits take 6 characters and the terminator one more, so any 16-bit value fits.
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", v);
  return b;
}

// Every pixel of `area` is the same on both pages.
::testing::AssertionResult same_area(const Page &got, const Page &want, Area a)
{
  // `wrong++` is reached only for a pixel that differs, because of the && before it. The loop
  // therefore counts each difference but describes just the first.
  std::size_t wrong = 0;
  std::string first;
  for (unsigned y = a.y0; y <= a.y1; ++y)
    for (unsigned x = a.x0; x <= a.x1; ++x)
      if (got.at(x, y) != want.at(x, y) && wrong++ == 0)
        first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is " + hex(got.at(x, y)) + ", want " +
                hex(want.at(x, y));
  if (wrong == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels differ, first " << first;
}

// Every pixel of `area` is `color`.
::testing::AssertionResult all_of(const Page &page, Area a, std::uint16_t color)
{
  // Stops at the first mismatch, going row by row, so the message names the leftmost wrong pixel
  // of the topmost wrong row.
  for (unsigned y = a.y0; y <= a.y1; ++y)
    for (unsigned x = a.x0; x <= a.x1; ++x)
      if (page.at(x, y) != color)
        return ::testing::AssertionFailure()
               << "(" << x << "," << y << ") is " << hex(page.at(x, y)) << ", want " << hex(color);
  return ::testing::AssertionSuccess();
}

// Two counts that add up to the size of the area prove that no third colour is in it; the title
// and text line tests use it that way.
std::size_t count(const Page &page, Area a, std::uint16_t color)
{
  std::size_t n = 0;
  for (unsigned y = a.y0; y <= a.y1; ++y)
    for (unsigned x = a.x0; x <= a.x1; ++x)
      n += page.at(x, y) == color;
  return n;
}

// The logo's pixel (x, y), its two bytes low byte first.
std::uint16_t logo(unsigned x, unsigned y)
{
  // Two bytes a pixel, row after row from the start of the array: pixel (0, 0) is bytes 0 and 1,
  // pixel (1, 0) bytes 2 and 3.
  const std::size_t i = 2 * (std::size_t(y) * PIC_QUORVEL_W + x);
  // The bytes 0x1F, 0x00 give 0x001F. The shift and the OR work in int, hence the cast back to 16
  // bits.
  return std::uint16_t(gImage_quorvel[i] | (gImage_quorvel[i + 1] << 8));
}

::testing::AssertionResult logo_at(const Page &page, unsigned x0, unsigned y0)
{
  for (unsigned y = 0; y < PIC_QUORVEL_H; ++y)
    for (unsigned x = 0; x < PIC_QUORVEL_W; ++x)
      if (page.at(x0 + x, y0 + y) != logo(x, y))
        return ::testing::AssertionFailure()
               << "logo pixel (" << x << "," << y << ") at (" << x0 + x << "," << y0 + y << ") is "
               << hex(page.at(x0 + x, y0 + y)) << ", want " << hex(logo(x, y));
  return ::testing::AssertionSuccess();
}

class Screens : public BoardTest
{
protected:
  void SetUp() override { bring_up_panel(); }

  // A white page in the current orientation with `draw` on it, as the panel holds it.
  template <typename Draw> Page reference(Draw draw)
  {
    // This wipes the panel, so the page under test has to be captured before the call. The drawing
    // also goes through the recorded bus. As `draw` uses the firmware's own text routine, the
    // comparison proves place, colour and string, not the shapes of the glyphs.
    lcd_clear(WHITE);
    draw();
    return Page(board.panel());
  }
};

// ---- the test-page frame -------------------------------------------------------------

struct FrameCase
{
  std::uint8_t dir;
  const char *title;
  unsigned title_x, footer_x; // where the centred texts start
};

void PrintTo(const FrameCase &c, std::ostream *os)
{
  *os << "orientation " << int(c.dir) << ", title at " << c.title_x;
}

class Frame : public Screens, public ::testing::WithParamInterface<FrameCase>
{
};

TEST_P(Frame, BarsAndPageAroundTheCentredTexts)
{
  const FrameCase &c = GetParam();
  lcd_direction(c.dir);
  drawtestpage(text(c.title));
  EXPECT_EQ(POINT_COLOR, WHITE);
  const Page page(board.panel());
  const unsigned w = page.width(), h = page.height();
  // The page takes its size from the panel's address mode, `lcddev` from the firmware's own
  // record. The edges computed below are meaningful only if the two agree.
  ASSERT_EQ(w, lcddev.width);
  ASSERT_EQ(h, lcddev.height);
  // Last column of the title, at 8 pixels a character. A title centred from column 192 of 480 is
  // 96 pixels wide and ends at 192 + 96 - 1 = 287, leaving 192 columns on the right as well.
  const unsigned title_end = c.title_x + 8 * unsigned(std::strlen(c.title)) - 1;
  const unsigned footer_end = c.footer_x + 8 * unsigned(std::strlen(kFooter)) - 1;

  // The bars outside the text boxes, and the page between them.
  EXPECT_TRUE(all_of(page, {0, 0, w - 1, 1}, BLUE));
  // The text box takes rows 2 to 17. With rows 0 and 1 above it and 18 to 20 below, the bar is 21
  // rows high.
  EXPECT_TRUE(all_of(page, {0, 18, w - 1, 20}, BLUE)) << "the title bar is 21 rows";
  EXPECT_TRUE(all_of(page, {0, 2, c.title_x - 1, 17}, BLUE));
  EXPECT_TRUE(all_of(page, {title_end + 1, 2, w - 1, 17}, BLUE));
  // With h = 800 the white page is rows 21 to 779 and the footer bar rows 780 to 799, its text box
  // being rows 782 to 797.
  EXPECT_TRUE(all_of(page, {0, 21, w - 1, h - 21}, WHITE));
  EXPECT_TRUE(all_of(page, {0, h - 20, w - 1, h - 19}, BLUE)) << "the footer bar is 20 rows";
  EXPECT_TRUE(all_of(page, {0, h - 2, w - 1, h - 1}, BLUE));
  EXPECT_TRUE(all_of(page, {0, h - 18, c.footer_x - 1, h - 3}, BLUE));
  EXPECT_TRUE(all_of(page, {footer_end + 1, h - 18, w - 1, h - 3}, BLUE));

  // The texts: white glyphs exactly where the same strings drawn at the centred columns
  // put them, the bar showing through.
  const Page want = reference([&] {
    // The final argument 1 of `show_str` leaves the background unpainted, so the reference needs
    // blue under the glyphs first. It is blue in the middle too, where the tested page is white,
    // which is why only the rows of the two bars are compared.
    lcd_fill(0, 0, std::uint16_t(w - 1), std::uint16_t(h - 1), BLUE);
    show_str(std::uint16_t(c.title_x), 2, WHITE, BLUE, text(c.title), 16, 1);
    show_str(std::uint16_t(c.footer_x), std::uint16_t(h - 18), WHITE, BLUE, text(kFooter), 16, 1);
  });
  EXPECT_TRUE(same_area(page, want, {0, 0, w - 1, 20})) << "title";
  EXPECT_TRUE(same_area(page, want, {0, h - 20, w - 1, h - 1})) << "footer";
  // The reference comes from the same text routine, so texts missing on both pages would compare
  // equal. The white pixel counts rule that out.
  EXPECT_GT(count(page, {c.title_x, 2, title_end, 17}, WHITE), 100u);
  EXPECT_GT(count(page, {c.footer_x, h - 18, footer_end, h - 3}, WHITE), 100u);
}

TEST_P(Frame, PixelReadsGiveTheBarAndPageColours)
{
  const FrameCase &c = GetParam();
  lcd_direction(c.dir);
  drawtestpage(text(c.title));
  const std::uint16_t w = lcddev.width, h = lcddev.height;
  // Columns 4 and w - 3 lie outside the centred texts, so these reads meet plain bar or page. The
  // pairs of rows 20 and 21, and h - 21 and h - 20, sit on either side of each bar's inner edge.
  EXPECT_EQ(lcd_readpoint(4, 10), 0x001F);
  EXPECT_EQ(lcd_readpoint(std::uint16_t(w - 3), 20), 0x001F);
  EXPECT_EQ(lcd_readpoint(std::uint16_t(w - 3), 21), 0xFFFF);
  EXPECT_EQ(lcd_readpoint(std::uint16_t(w / 2), std::uint16_t(h / 2)), 0xFFFF);
  EXPECT_EQ(lcd_readpoint(std::uint16_t(w - 3), std::uint16_t(h - 21)), 0xFFFF);
  EXPECT_EQ(lcd_readpoint(std::uint16_t(w - 3), std::uint16_t(h - 20)), 0x001F);
  EXPECT_EQ(lcd_readpoint(4, std::uint16_t(h - 1)), 0x001F);
}

// A centred start is (width - 8 * characters) / 2. The same subtitle, 96 pixels wide, starts at
// 192 on 480 columns and at 352 on 800.
INSTANTIATE_TEST_SUITE_P(, Frame,
                         ::testing::Values(FrameCase{0, TEXT_MAIN_SUBTITLE, 192, 136},
                                           FrameCase{1, TEXT_MAIN_SUBTITLE, 352, 296},
                                           FrameCase{0, TEXT_TITLE_READ, 152, 136},
                                           FrameCase{1, TEXT_TITLE_TRIANGLE, 296, 296}));

// ---- what each screen leaves ---------------------------------------------------------

struct LeftCase
{
  const char *name;
  void (*screen)();
  std::uint16_t pen;       // POINT_COLOR afterwards
  bool fills_working_area; // rows 20 and 780 repainted white
};

void PrintTo(const LeftCase &c, std::ostream *os) { *os << c.name; }

class ScreenLeaves : public Screens, public ::testing::WithParamInterface<LeftCase>
{
};

TEST_P(ScreenLeaves, BarRowsAndPenColour)
{
  const LeftCase &c = GetParam();
  c.screen();
  EXPECT_EQ(POINT_COLOR, c.pen) << "pen colour " << hex(POINT_COLOR) << ", want " << hex(c.pen);
  EXPECT_EQ(lcddev.width, 480);
  EXPECT_EQ(lcddev.height, 800);
  const Page page(board.panel());
  // A screen that repaints its working area takes one row from each bar: the title bar then ends
  // at row 19 instead of 20, and the footer bar starts at 781 instead of 780.
  const std::uint16_t edge = c.fills_working_area ? WHITE : BLUE;
  EXPECT_TRUE(all_of(page, {0, 0, 479, 1}, BLUE)) << "row 0";
  EXPECT_TRUE(all_of(page, {0, 19, 479, 19}, BLUE)) << "row 19";
  EXPECT_TRUE(all_of(page, {0, 20, 479, 20}, edge)) << "row 20";
  EXPECT_TRUE(all_of(page, {0, 780, 479, 780}, edge)) << "row 780";
  EXPECT_TRUE(all_of(page, {0, 781, 479, 781}, BLUE)) << "row 781";
  // Rows 0, 1, 798 and 799 lie outside the bars' text boxes, so their full width can be checked
  // whatever the title is.
  EXPECT_TRUE(all_of(page, {0, 798, 479, 799}, BLUE)) << "row 799";
}

INSTANTIATE_TEST_SUITE_P(, ScreenLeaves,
                         ::testing::Values(LeftCase{"title", main_test, RED, false},
                                           LeftCase{"read", test_read, LIGHTGREEN, true},
                                           LeftCase{"rectangles", test_fillrec, MAGENTA, true},
                                           LeftCase{"circles", test_circle, WHITE, true},
                                           LeftCase{"triangles", test_triangle, MAGENTA, true},
                                           LeftCase{"english", english_font_test, WHITE, false},
                                           LeftCase{"chinese", chinese_font_test, BLUE, false},
                                           LeftCase{"picture", pic_test, WHITE, false}),
                         [](const ::testing::TestParamInfo<LeftCase> &i) {
                           // The name becomes part of the test's name, so it must be unique in the
                           // list and hold only letters, digits and underscores.
                           return std::string(i.param.name);
                         });

// ---- the title screen ----------------------------------------------------------------

TEST_F(Screens, TitleScreenLinesAreCentredInTheirColours)
{
  main_test();
  const Page page(board.panel());
  struct Line
  {
    unsigned top, x;
    std::uint16_t color;
    const char *text;
  };
  // The start columns follow from the text lengths: 7 characters are 56 pixels and start at (480 -
  // 56) / 2 = 212, 18 characters are 144 pixels and start at 168.
  const Line lines[] = {
      {30, 212, RED, "Quorvel"},
      {60, 192, RED, TEXT_MAIN_SUBTITLE},
      {90, 168, MAGENTA, "4\" NT35510 480X800"},
      {120, 168, BLUE, "quorvel 2019-11-28"},
  };
  // Yellow is passed as background so that a painted cell would stand out; with the last argument
  // 1 none is painted.
  const Page want = reference([&] {
    for (const Line &l : lines)
      show_str(std::uint16_t(l.x), std::uint16_t(l.top), l.color, YELLOW, text(l.text), 16, 1);
  });
  for (const Line &l : lines) {
    // The full width of the line's 16 rows is compared, so stray pixels beside the text fail as
    // well.
    const Area a{0, l.top, 479, l.top + 15};
    EXPECT_TRUE(same_area(page, want, a)) << "line at row " << l.top;
    EXPECT_GT(count(page, a, l.color), 50u) << "line at row " << l.top;
  }
  // The last line: blue glyphs on the white page, no cells behind them.
  const Area last{0, 120, 479, 135};
  EXPECT_EQ(count(page, last, BLUE) + count(page, last, WHITE), 480u * 16);
  EXPECT_TRUE(all_of(page, {0, 21, 479, 29}, WHITE));
  EXPECT_TRUE(all_of(page, {0, 136, 479, 779}, WHITE));
}

// ---- the read-back screen ------------------------------------------------------------

struct ReadLine
{
  std::uint16_t sample; // colour of the sample and its line
  std::uint16_t shown;  // value printed
};

constexpr ReadLine kReadLines[7] = {{RED, 0xF800},       {MAGENTA, 0xF81F}, {GREEN, 0x07E0},
                                    {DARKBLUE, 0x01CF},  {BLUE, 0x001F},    {BLACK, 0x0000},
                                    {LIGHTGREEN, 0x841F}};

// The part of the read-back page right of the samples holds the identification line and
// the seven colour lines, exactly as drawn on their own; the samples are 21 x 21 squares
// of their colours with white around.
template <typename Reference>
void expect_read_back_page(const Page &page, Reference reference, const char *id_line,
                           const ReadLine (&lines)[7])
{
  // `page` is already a copy when this draws over the panel. The way to draw the reference is a
  // parameter because the two fixtures that call this share no base with such a method.
  const Page want = reference([&] {
    show_str(50, 25, BLUE, YELLOW, text(id_line), 16, 1);
    for (unsigned i = 0; i < 7; ++i) {
      // "read color:0x" is 13 characters; with four digits and the terminator 18 of the 24 bytes
      // are used.
      char line[24];
      std::snprintf(line, sizeof line, "read color:0x%04X", unsigned(lines[i].shown));
      show_str(60, std::uint16_t(47 + 25 * i), lines[i].sample, YELLOW, text(line), 16, 1);
    }
  });
  EXPECT_TRUE(same_area(page, want, {51, 20, 479, 779})) << "text lines";
  EXPECT_TRUE(same_area(page, want, {0, 20, 29, 779})) << "left of the samples";
  for (unsigned i = 0; i < 7; ++i) {
    // Sample i covers rows 45 + 25i to 65 + 25i, and its text starts two rows below its top. The
    // last one, i = 6, ends at row 215, so the page is plain white there from row 216.
    const unsigned top = 45 + 25 * i;
    EXPECT_TRUE(all_of(page, {30, top, 50, top + 20}, lines[i].sample)) << "sample " << i;
    EXPECT_TRUE(all_of(page, {30, top - 1, 50, top - 1}, WHITE)) << "above sample " << i;
    EXPECT_TRUE(all_of(page, {30, top + 21, 50, top + 21}, WHITE)) << "below sample " << i;
  }
  EXPECT_TRUE(all_of(page, {30, 216, 50, 779}, WHITE));
}

TEST_F(Screens, ReadBackShowsIdAndTheSevenColoursReadBack)
{
  // Drops the bus traffic of the bring-up, so that the counts below start with the screen. The
  // console text is kept by the board and still begins with the bring-up's own line.
  rec.clear();
  test_read();
  EXPECT_EQ(board.console(), "id is 80id is 80") << "the screen reads the identification again";
  expect_read_back_page(
      Page(board.panel()), [&](auto draw) { return reference(draw); }, "ID:0x80", kReadLines);

  // One identification read and seven pixel reads, each a dummy word and two words of
  // colour bytes.
  std::size_t read_commands = 0, reads = 0;
  // The reference page was drawn after the screen and is in this record too, so the counts also
  // rely on its drawing reading nothing from the panel.
  for (const sim::BusAccess &a : rec.bus) {
    read_commands += a == reg(0x2E00);
    reads += a.op == sim::BusOp::ReadRam;
  }
  EXPECT_EQ(read_commands, 7u);
  EXPECT_EQ(reads, 1u + 7u * 3u);
}

// Changes the sample's centre pixel in the panel memory when the firmware starts to read
// it back, so that the value shown can only have come from the read.
class ReadTamper final : public sim::BoardObserver
{
public:
  ReadTamper(sim::Board &board, sim::Recorder &rec, const std::uint16_t (&values)[7])
      : board_(board), rec_(rec), values_(values)
  {
  }
  void on_bus(sim::Time t, sim::BusOp op, std::uint16_t value) override
  {
    // While this observer is set, the recorder gets its events only through these forwarding
    // calls.
    rec_.on_bus(t, op, value);
    if (op == sim::BusOp::WriteReg && value == 0x2E00 && n_ < 7) {
      // Row 55 + 25n and column 40 are the centre of sample n, whose columns are 30 to 50. For n =
      // 1 the index is 80 * 480 + 40 = 38440. The formula fits orientation 0 only, where memory
      // rows are page rows.
      board_.panel().mutable_state().memory[std::size_t(55 + 25 * n_) * 480 + 40] = values_[n_];
      ++n_;
    }
  }
  void on_pin(sim::Time t, char port, int pin, bool level) override { rec_.on_pin(t, port, pin, level); }
  void on_uart(sim::Time t, int usart, std::uint8_t byte) override { rec_.on_uart(t, usart, byte); }

private:
  sim::Board &board_;
  sim::Recorder &rec_;
  const std::uint16_t (&values_)[7];
  unsigned n_ = 0;
};

TEST_F(Screens, ReadBackLinesShowWhatThePanelAnswers)
{
  // Each value differs from the colour drawn at its place, so a line that printed the drawn colour
  // would fail.
  static const std::uint16_t answered[7] = {0x1234, 0xABCD, 0x0001, 0xFFFF, 0x8000, 0x07FF, 0x5A5A};
  ReadTamper tamper(board, rec, answered);
  board.set_observer(&tamper);
  test_read();
  // The observer is a local object and the board outlives it, so the recorder must be put back
  // before the test returns.
  board.set_observer(&rec);
  Page page(board.panel());
  ReadLine lines[7];
  for (unsigned i = 0; i < 7; ++i)
    lines[i] = {kReadLines[i].sample, answered[i]};
  const Page want = reference([&] {
    for (unsigned i = 0; i < 7; ++i) {
      char line[24];
      std::snprintf(line, sizeof line, "read color:0x%04X", unsigned(answered[i]));
      show_str(60, std::uint16_t(47 + 25 * i), kReadLines[i].sample, YELLOW, text(line), 16, 1);
    }
  });
  // Starts at row 45 and column 51 to leave out the identification line and the samples, whose
  // centre pixels were altered.
  EXPECT_TRUE(same_area(page, want, {51, 45, 479, 215}));
}

// A panel answering the widest identification: "ID:0xffff" fills the line's buffer with
// its terminator exactly.
class WidestId : public ::testing::Test
{
protected:
  sim::Board board{sim::BoardConfig{true, 0xFFFF}};
};

TEST_F(WidestId, ReadBackShowsAllFourDigits)
{
  start_up();
  test_read();
  EXPECT_EQ(board.console(), "id is ffffid is ffff");
  auto reference = [&](auto draw) {
    lcd_clear(WHITE);
    draw();
    return Page(board.panel());
  };
  expect_read_back_page(Page(board.panel()), reference, "ID:0xffff", kReadLines);
}

// ---- the colour screen ---------------------------------------------------------------

TEST_F(Screens, ColourScreenIsFourFullFillsEachWithOnlyItsLabel)
{
  struct Step
  {
    std::uint16_t fill, ink;
    const char *label;
  };
  const Step steps[4] = {
      {WHITE, BLUE, "BL Test"}, {RED, BLUE, "RED "}, {GREEN, BLUE, "GREEN "}, {BLUE, RED, "BLUE "}};

  rec.clear();
  test_color();
  // A copy, because the recorder is cleared again for each expected label further down.
  const std::vector<sim::BusAccess> shown = rec.bus;
  const Window whole{0, 0, 479, 799};

  // Between two full-panel fills only the label's points.
  const std::vector<Stream> all = streams(shown);
  // Points into `all`, which must therefore stay unchanged while these pointers are in use.
  std::vector<const Stream *> full;
  std::vector<std::vector<Plot>> labels;
  for (const Stream &s : all) {
    if (s.window == whole && s.words.size() == 384000u) {
      full.push_back(&s);
      // Each fill opens an empty label list, so `labels[k]` collects the points drawn after fill k
      // and before the next one.
      labels.emplace_back();
    } else if (!s.words.empty()) {
      // Without a fill there is no list to append to, and `back()` on an empty vector is
      // undefined; the assertion ends the test first.
      ASSERT_FALSE(labels.empty()) << "drawing before the first fill at " << s.window;
      ASSERT_EQ(s.words.size(), 1u) << "only single points between the fills, window " << s.window;
      labels.back().push_back({s.window.x0, s.window.y0, s.words[0]});
    }
  }
  ASSERT_EQ(full.size(), 4u);
  for (unsigned k = 0; k < 4; ++k) {
    std::size_t off = 0;
    for (std::uint16_t word : full[k]->words)
      off += word != steps[k].fill;
    EXPECT_EQ(off, 0u) << "fill " << k;

    // Draws the label alone to learn its points. They are compared as a sequence, so the drawing
    // order has to match too.
    rec.clear();
    show_str(20, 30, steps[k].ink, YELLOW, text(steps[k].label), 16, 1);
    std::vector<Plot> want = plots(rec.bus);
    EXPECT_GT(want.size(), 20u);
    EXPECT_EQ(labels[k], want) << "label of step " << k;
  }
}

TEST_F(Screens, ColourScreenHoldsEachColourForItsPause)
{
  // The label of each step is drawn right after its fill; the next fill comes after the pause.
  rec.clear();
  test_color();
  std::vector<sim::Time> starts; // memory-write commands followed by a whole panel of words
  for (std::size_t i = 0; i < rec.bus.size(); ++i) {
    if (!(rec.bus[i] == reg(0x2C00)))
      continue;
    // Counts the data words directly after the command. A single label point has one word and is
    // passed over; a full fill has 480 * 800 = 384000.
    std::size_t n = 0;
    while (i + 1 + n < rec.bus.size() && rec.bus[i + 1 + n].op == sim::BusOp::WriteRam)
      ++n;
    if (n >= 384000u)
      starts.push_back(rec.bus[i].t);
  }
  ASSERT_EQ(starts.size(), 4u);
  // The time from start to start also holds the fill and the label, so the pause can be checked
  // only as a lower limit. The last step has no fill after it and is measured up to the screen's
  // return.
  for (unsigned k = 1; k < 4; ++k)
    EXPECT_GE(starts[k] - starts[k - 1], sim::from_ms(1500)) << "step " << k;
  EXPECT_GE(now() - starts[3], sim::from_ms(1500));
}

// ---- the picture and rotation screens ------------------------------------------------

TEST_F(Screens, PictureScreenShowsTheLogoUprightAndItsLabel)
{
  pic_test();
  const Page page(board.panel());
  EXPECT_TRUE(logo_at(page, 50, 300));
  // The label takes rows 75 to 90 and the logo starts at row 300; the white checks cover the page
  // above, between and below them.
  EXPECT_TRUE(all_of(page, {0, 21, 479, 74}, WHITE));
  EXPECT_TRUE(all_of(page, {0, 92, 479, 299}, WHITE));
  EXPECT_TRUE(all_of(page, {0, 400, 479, 779}, WHITE));
  const Page want = reference([] { show_str(200, 75, BLUE, YELLOW, text("quorvel"), 16, 1); });
  EXPECT_TRUE(same_area(page, want, {0, 75, 479, 90}));
}

TEST_F(Screens, RotationScreenEndsInOrientationZeroOnLastPage)
{
  rec.clear();
  rotate_test();
  EXPECT_EQ(lcddev.width, 480);
  EXPECT_EQ(lcddev.height, 800);
  EXPECT_EQ(board.panel().state().address_mode, 0x00);

  // The address modes set, in order, and nothing drawn after the last one.
  std::vector<std::uint16_t> modes;
  for (std::size_t i = 0; i + 1 < rec.bus.size(); ++i)
    if (rec.bus[i] == reg(0x3600))
      modes.push_back(rec.bus[i + 1].value);
  EXPECT_EQ(modes, (std::vector<std::uint16_t>{0x00, 0x60, 0xC0, 0xA0, 0x00}));
  // Needed before `size() - 2`, which would wrap around on a shorter record.
  ASSERT_GE(rec.bus.size(), 2u);
  EXPECT_EQ(rec.bus[rec.bus.size() - 2], reg(0x3600));
  EXPECT_EQ(rec.bus.back(), ram(0x0000));

  // The glass still shows the orientation-3 page: its frame, its label and the logo, all
  // upright as drawn in orientation 3.
  const Page page(board.panel(), 0xA0);
  EXPECT_TRUE(all_of(page, {0, 0, 799, 1}, BLUE));
  EXPECT_TRUE(all_of(page, {0, 18, 799, 20}, BLUE));
  EXPECT_TRUE(all_of(page, {0, 460, 799, 461}, BLUE));
  EXPECT_TRUE(all_of(page, {0, 478, 799, 479}, BLUE));
  EXPECT_TRUE(logo_at(page, 30, 50));
  EXPECT_TRUE(all_of(page, {0, 150, 799, 459}, WHITE));
  // The reference is drawn and read in the current orientation, so it has to be 3 to match the
  // page above. This comes after the bus checks because it sets the address mode again.
  lcd_direction(3);
  const Page want = reference([] { show_str(240, 30, BLUE, YELLOW, text("Rotation:270"), 16, 1); });
  EXPECT_TRUE(same_area(page, want, {0, 21, 799, 49}));
}

// ---- the text screens ----------------------------------------------------------------

struct TextLine
{
  const char *name;
  void (*screen)();
  // The width is the sum of the cell widths: 41 cells of 6 pixels are 246, columns 10 to 255.
  unsigned top, height, width; // the line's box from column 10
  bool opaque;
};

void PrintTo(const TextLine &c, std::ostream *os) { *os << c.name << ", row " << c.top; }

class TextLines : public Screens, public ::testing::WithParamInterface<TextLine>
{
};

TEST_P(TextLines, BoxOfCellsOrGlyphsOnThePage)
{
  const TextLine &c = GetParam();
  c.screen();
  const Page page(board.panel());
  const Area box{10, c.top, 10 + c.width - 1, c.top + c.height - 1};
  const std::size_t blue = count(page, box, BLUE), yellow = count(page, box, YELLOW),
                    white = count(page, box, WHITE);
  // For a line of 246 by 12 the area is 2952: more than 147 pixels must be blue and, on painted
  // cells, more than 1476 yellow. The limits only exclude blank or solid boxes; the exact sum
  // proves that no other colour is present.
  const std::size_t area = std::size_t(c.width) * c.height;
  EXPECT_GT(blue, area / 20) << "glyphs in blue";
  if (c.opaque) {
    EXPECT_EQ(blue + yellow, area) << "blue on yellow cells";
    EXPECT_GT(yellow, area / 2);
  } else {
    EXPECT_EQ(blue + white, area) << "blue on the white page";
  }
  // The line ends where its last cell ends.
  EXPECT_TRUE(all_of(page, {box.x1 + 1, box.y0, box.x1 + 8, box.y1}, WHITE)) << "right of the line";
  // Together with the strip on the right this fixes the width of a line with painted cells: one
  // cell too many would leave yellow outside the box.
  EXPECT_TRUE(all_of(page, {0, box.y0, 9, box.y1}, WHITE)) << "left of the line";
}

// The Chinese lines mix cells 8 pixels wide with cells as wide as the line is high: 6 * 8 + 7 * 24
// = 216 pixels for the line of height 24.
INSTANTIATE_TEST_SUITE_P(
    , TextLines,
    ::testing::Values(TextLine{"english6x12lower", english_font_test, 30, 12, 41 * 6, true},
                      TextLine{"english6x12upper", english_font_test, 45, 12, 41 * 6, false},
                      TextLine{"english6x12signs", english_font_test, 60, 12, 29 * 6, true},
                      TextLine{"english8x16lower", english_font_test, 80, 16, 41 * 8, true},
                      TextLine{"english8x16upper", english_font_test, 100, 16, 41 * 8, false},
                      TextLine{"english8x16signs", english_font_test, 120, 16, 29 * 8, true},
                      TextLine{"chinese16mixed", chinese_font_test, 30, 16, 13 * 8 + 7 * 16, true},
                      TextLine{"chinese16ascii", chinese_font_test, 50, 16, 20 * 8, true},
                      TextLine{"chinese24", chinese_font_test, 70, 24, 6 * 8 + 7 * 24, false},
                      TextLine{"chinese32", chinese_font_test, 100, 32, 6 * 8 + 4 * 32, false}),
    [](const ::testing::TestParamInfo<TextLine> &i) { return std::string(i.param.name); });

} // namespace
} // namespace test
