// ASCII cells, strings and numbers, the GB2312 glyph drawers, the mixed-script printer and
// centred strings, as windows and words on the bus and pixels on the panel.
#include "board_fixture.h"
#include "bus_decode.h"
#include "font.h"
#include "gui.h"
#include "screen_text.h"

#include <cstring>
#include <set>
#include <string>

namespace test {
namespace {

// Whether pixel (col, row) of ASCII character `ch` drawn at `size` is a foreground pixel:
// 6x12 glyphs at size 12, otherwise the top-left part of the 8x16 glyph, blank beyond it.
bool ascii_bit(std::uint8_t ch, unsigned size, unsigned col, unsigned row)
{
  if (ch < 0x20 || ch > 0x7E)
    return false;
  const unsigned i = ch - 0x20u;
  if (size == 12)
    return row < 12 && col < 8 && ((asc2_1206[i][row] >> col) & 1);
  return row < 16 && col < 8 && ((asc2_1608[i][row] >> col) & 1);
}

// The bitmap of a GB2312 character in the table of `size`, or nullptr when it has none.
const char *gb_mask(unsigned size, const std::uint8_t *s)
{
  auto find = [s](const auto &table) -> const char * {
    for (const auto &r : table)
      if (r.Index[0] == s[0] && r.Index[1] == s[1])
        return r.Msk;
    return nullptr;
  };
  return size == 32 ? find(tfont32) : size == 24 ? find(tfont24) : find(tfont16);
}

bool gb_bit(unsigned size, const char *msk, unsigned col, unsigned row)
{
  const std::uint8_t byte = std::uint8_t(msk[row * (size / 8) + col / 8]);
  return (byte >> (7 - col % 8)) & 1;
}

const std::uint8_t kZhong[] = {0xD6, 0xD0, 0};   // in the 16 and 24-pixel tables
const std::uint8_t kZi[] = {0xD7, 0xD6, 0};      // in the 32-pixel table
const std::uint8_t kCe[] = {0xB2, 0xE2, 0};      // in every table
const std::uint8_t kMissing[] = {0xF7, 0xFE, 0}; // in none

std::uint8_t *text(const char *s) { return reinterpret_cast<std::uint8_t *>(const_cast<char *>(s)); }
std::uint8_t *text(const std::uint8_t *s) { return const_cast<std::uint8_t *>(s); }

class GuiText : public BoardTest
{
protected:
  void SetUp() override
  {
    bring_up_panel();
    rec.clear();
  }

  // The stream is an opaque cell of ASCII character `ch` at (x, y).
  static ::testing::AssertionResult ascii_cell(const Stream &s, unsigned x, unsigned y, std::uint8_t ch,
                                               unsigned size, std::uint16_t fc, std::uint16_t bc)
  {
    const Window want{x, y, x + size / 2 - 1, y + size - 1};
    if (!(s.window == want))
      return ::testing::AssertionFailure() << "window " << s.window << ", want " << want;
    if (s.words.size() != size * (size / 2))
      return ::testing::AssertionFailure() << s.words.size() << " words";
    for (unsigned row = 0; row < size; ++row)
      for (unsigned col = 0; col < size / 2; ++col) {
        const std::uint16_t w = s.words[row * (size / 2) + col];
        if (w != (ascii_bit(ch, size, col, row) ? fc : bc))
          return ::testing::AssertionFailure() << "pixel " << col << "," << row << " is 0x" << std::hex << w;
      }
    return ::testing::AssertionSuccess();
  }

  // The stream is an opaque `size` x `size` cell of the GB2312 bitmap `msk` at (x, y).
  static ::testing::AssertionResult gb_cell(const Stream &s, unsigned x, unsigned y, const char *msk,
                                            unsigned size, std::uint16_t fc, std::uint16_t bc)
  {
    const Window want{x, y, x + size - 1, y + size - 1};
    if (!(s.window == want))
      return ::testing::AssertionFailure() << "window " << s.window << ", want " << want;
    if (s.words.size() != size * size)
      return ::testing::AssertionFailure() << s.words.size() << " words";
    for (unsigned row = 0; row < size; ++row)
      for (unsigned col = 0; col < size; ++col) {
        const std::uint16_t w = s.words[row * size + col];
        if (w != (gb_bit(size, msk, col, row) ? fc : bc))
          return ::testing::AssertionFailure() << "pixel " << col << "," << row << " is 0x" << std::hex << w;
      }
    return ::testing::AssertionSuccess();
  }

  // The ASCII characters of the recording's opaque cells, read back through the font.
  static std::string cells_text(const std::vector<Stream> &cells, unsigned size, std::uint16_t fc,
                                std::uint16_t bc)
  {
    std::string out;
    for (const auto &s : cells) {
      char found = '?';
      for (unsigned ch = 0x20; ch <= 0x7E && found == '?'; ++ch)
        if (ascii_cell(s, s.window.x0, s.window.y0, std::uint8_t(ch), size, fc, bc))
          found = char(ch);
      out += found;
    }
    return out;
  }

  // The set pixels of a transparent drawing: all 1x1 plots in `fc`, relative to (x, y).
  static ::testing::AssertionResult transparent(const std::vector<sim::BusAccess> &bus, unsigned x,
                                                unsigned y, std::uint16_t fc,
                                                std::set<std::pair<unsigned, unsigned>> &out)
  {
    for (const auto &s : drawn(bus)) {
      if (s.window.width() != 1 || s.window.height() != 1 || s.words.size() != 1 || s.words[0] != fc)
        return ::testing::AssertionFailure()
               << "window " << s.window << " with " << s.words.size() << " words";
      out.insert({s.window.x0 - x, s.window.y0 - y});
    }
    return ::testing::AssertionSuccess();
  }

  // The last window of the recording is the whole panel, with nothing written into it.
  ::testing::AssertionResult ends_with_reset() const
  {
    const auto s = streams(rec.bus);
    if (s.empty())
      return ::testing::AssertionFailure() << "no window";
    const Window whole{0, 0, unsigned(lcddev.width) - 1, unsigned(lcddev.height) - 1};
    if (!(s.back().window == whole) || !s.back().words.empty())
      return ::testing::AssertionFailure() << "last window " << s.back().window;
    return ::testing::AssertionSuccess();
  }
};

// ---- one ASCII cell ---------------------------------------------------------------------

struct CharCase
{
  std::uint8_t ch;
  unsigned size;
};
void PrintTo(const CharCase &c, std::ostream *os)
{
  *os << "0x" << std::hex << int(c.ch) << " at " << std::dec << c.size;
}

class GuiShowChar : public GuiText, public ::testing::WithParamInterface<CharCase>
{
};

TEST_P(GuiShowChar, OpaqueStreamsTheWholeCellLeavesThePen)
{
  const CharCase c = GetParam();
  POINT_COLOR = GREEN;
  lcd_showchar(40, 60, RED, BLUE, c.ch, std::uint8_t(c.size), 0);
  const auto s = drawn(rec.bus);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(ascii_cell(s[0], 40, 60, c.ch, c.size, RED, BLUE));
  EXPECT_TRUE(ends_with_reset());
  EXPECT_EQ(POINT_COLOR, GREEN);
}

TEST_P(GuiShowChar, TransparentPlotsSetBitsAndRestoresThePen)
{
  const CharCase c = GetParam();
  POINT_COLOR = GREEN;
  lcd_showchar(40, 60, RED, BLUE, c.ch, std::uint8_t(c.size), 1);
  std::set<std::pair<unsigned, unsigned>> got, want;
  ASSERT_TRUE(transparent(rec.bus, 40, 60, RED, got));
  for (unsigned row = 0; row < c.size; ++row)
    for (unsigned col = 0; col < c.size / 2; ++col)
      if (ascii_bit(c.ch, c.size, col, row))
        want.insert({col, row});
  EXPECT_EQ(got, want);
  EXPECT_EQ(plots(rec.bus).size(), want.size()); // each pixel once
  EXPECT_TRUE(ends_with_reset());
  EXPECT_EQ(POINT_COLOR, GREEN);
}

// Sizes 12 and 16 are the two fonts; 8 takes the top-left of the 8x16 glyph and 24 has
// blank rows and columns beyond it. Codes outside the tables give a blank cell.
INSTANTIATE_TEST_SUITE_P(, GuiShowChar,
                         ::testing::Values(CharCase{'A', 16}, CharCase{'g', 16}, CharCase{' ', 16},
                                           CharCase{'~', 16}, CharCase{'A', 12}, CharCase{'g', 12},
                                           CharCase{'~', 12}, CharCase{'W', 8}, CharCase{'W', 24},
                                           CharCase{0x00, 16}, CharCase{0x1F, 12}, CharCase{0x7F, 16},
                                           CharCase{0x80, 12}, CharCase{0xFF, 16}, CharCase{0xFF, 24}));

TEST_F(GuiText, OpaqueCellForACodeWithoutGlyphIsAllBackground)
{
  for (const std::uint8_t ch : {0x00, 0x0D, 0x7F, 0xC8, 0xFF}) {
    rec.clear();
    lcd_showchar(0, 0, RED, BLUE, ch, 16, 0);
    const auto s = drawn(rec.bus);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].words, std::vector<std::uint16_t>(128, BLUE)) << int(ch);
  }
}

TEST_F(GuiText, TransparentCellKeepsThePanelUnderItsClearBits)
{
  lcd_fill(100, 100, 107, 115, YELLOW);
  lcd_showchar(100, 100, RED, BLUE, 'A', 16, 1);
  for (unsigned row = 0; row < 16; ++row)
    for (unsigned col = 0; col < 8; ++col)
      EXPECT_EQ(board.panel().pixel(int(100 + col), int(100 + row)),
                ascii_bit('A', 16, col, row) ? RED : YELLOW)
          << col << "," << row;
}

// ---- strings ----------------------------------------------------------------------------

TEST_F(GuiText, ShowStringPenOnBackgroundUpToAnUnprintableByte)
{
  POINT_COLOR = RED;
  BACK_COLOR = WHITE;
  const struct
  {
    const char *s;
    const char *want;
  } cases[] = {{"AB\nCD", "AB"}, {"xy\x7Fz", "xy"}, {"q\x80r", "q"},
               {"\rA", ""},      {"", ""},          {"Hi 9~", "Hi 9~"}};
  for (const auto &c : cases) {
    rec.clear();
    lcd_showstring(20, 40, 16, text(c.s), 0);
    const auto s = drawn(rec.bus);
    EXPECT_EQ(cells_text(s, 16, RED, WHITE), c.want) << c.s;
    for (std::size_t i = 0; i < s.size(); ++i)
      EXPECT_EQ(s[i].window.x0, 20 + 8 * i);
  }
}

TEST_F(GuiText, ShowStringStepsHalfTheSizeTestsOnlyCellStarts)
{
  POINT_COLOR = BLACK;
  BACK_COLOR = WHITE;
  lcd_showstring(0, 0, 12, text("abc"), 0);
  const auto s12 = drawn(rec.bus);
  ASSERT_EQ(s12.size(), 3u);
  EXPECT_EQ(s12[1].window, (Window{6, 0, 11, 11}));
  EXPECT_EQ(s12[2].window, (Window{12, 0, 17, 11}));

  // A cell starting inside the panel is drawn even though it reaches past the edge.
  const struct
  {
    unsigned x, y;
    std::size_t cells;
  } cases[] = {{476, 0, 1}, {479, 0, 1}, {480, 0, 0}, {0, 799, 2}, {0, 800, 0}, {464, 10, 2}};
  for (const auto &c : cases) {
    rec.clear();
    lcd_showstring(std::uint16_t(c.x), std::uint16_t(c.y), 16, text("AB"), 0);
    EXPECT_EQ(drawn(rec.bus).size(), c.cells) << c.x << "," << c.y;
  }
}

TEST_F(GuiText, ShowStringTransparentPlotsInThePenOnly)
{
  POINT_COLOR = MAGENTA;
  BACK_COLOR = WHITE;
  lcd_showstring(10, 10, 16, text("I"), 1);
  std::set<std::pair<unsigned, unsigned>> got;
  EXPECT_TRUE(transparent(rec.bus, 10, 10, MAGENTA, got));
  EXPECT_FALSE(got.empty());
  EXPECT_EQ(POINT_COLOR, MAGENTA);
}

// ---- numbers ----------------------------------------------------------------------------

TEST(GuiMypow, IsRepeatedMultiplicationWrappingAt32Bits)
{
  EXPECT_EQ(mypow(10, 0), 1u);
  EXPECT_EQ(mypow(0, 0), 1u);
  EXPECT_EQ(mypow(10, 1), 10u);
  EXPECT_EQ(mypow(3, 4), 81u);
  EXPECT_EQ(mypow(10, 9), 1000000000u);
  EXPECT_EQ(mypow(10, 10), 1410065408u); // 10^10 mod 2^32
  EXPECT_EQ(mypow(2, 31), 0x80000000u);
  EXPECT_EQ(mypow(2, 32), 0u);
}

TEST_F(GuiText, ShowNumRightAlignsWithLeadingZerosBlanked)
{
  POINT_COLOR = BLUE;
  BACK_COLOR = YELLOW;
  const struct
  {
    std::uint32_t num;
    std::uint8_t len;
    const char *want;
  } cases[] = {
      {0, 4, "   0"},
      {205, 4, " 205"},
      {1005, 4, "1005"},
      {12345, 3, "345"},
      {7, 1, "7"},
      {0, 1, "0"},
      {100, 5, "  100"},
      {4294967295u, 10, "4294967295"},
      {10, 2, "10"},
      {5, 0, ""},
      {1000000000u, 10, "1000000000"},
  };
  for (const auto &c : cases) {
    rec.clear();
    lcd_shownum(30, 50, c.num, c.len, 16);
    const auto s = drawn(rec.bus);
    EXPECT_EQ(cells_text(s, 16, BLUE, YELLOW), c.want) << c.num << " in " << int(c.len);
    for (std::size_t i = 0; i < s.size(); ++i)
      EXPECT_EQ(s[i].window, (Window{unsigned(30 + 8 * i), 50, unsigned(37 + 8 * i), 65}));
  }
}

TEST_F(GuiText, ShowNumIsOpaqueSoItErasesALongerNumber)
{
  POINT_COLOR = BLACK;
  BACK_COLOR = WHITE;
  lcd_shownum(0, 0, 88888, 5, 12);
  lcd_shownum(0, 0, 7, 5, 12);
  rec.clear();
  // The panel now shows "    7": the four blank cells are all background.
  for (unsigned x = 0; x < 24; ++x)
    for (unsigned y = 0; y < 12; ++y)
      ASSERT_EQ(board.panel().pixel(int(x), int(y)), WHITE) << x << "," << y;
  bool ink = false;
  for (unsigned x = 24; x < 30; ++x)
    for (unsigned y = 0; y < 12; ++y)
      ink = ink || board.panel().pixel(int(x), int(y)) == BLACK;
  EXPECT_TRUE(ink);
}

// ---- GB2312 glyph drawers ---------------------------------------------------------------

struct DrawerCase
{
  unsigned size;
  void (*draw)(uint16_t, uint16_t, uint16_t, uint16_t, uint8_t *, uint8_t);
  const std::uint8_t *ch;
};
void PrintTo(const DrawerCase &c, std::ostream *os) { *os << c.size << " pixels"; }

class GuiDrawFont : public GuiText, public ::testing::WithParamInterface<DrawerCase>
{
};

TEST_P(GuiDrawFont, OpaqueStreamsTheCellHighBitFirst)
{
  const DrawerCase c = GetParam();
  const char *msk = gb_mask(c.size, c.ch);
  ASSERT_NE(msk, nullptr);
  POINT_COLOR = GREEN;
  c.draw(50, 70, RED, WHITE, text(c.ch), 0);
  const auto s = drawn(rec.bus);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(gb_cell(s[0], 50, 70, msk, c.size, RED, WHITE));
  EXPECT_TRUE(ends_with_reset());
  EXPECT_EQ(POINT_COLOR, GREEN);
}

TEST_P(GuiDrawFont, TransparentPlotsSetBitsPenLeftForeground)
{
  const DrawerCase c = GetParam();
  const char *msk = gb_mask(c.size, c.ch);
  ASSERT_NE(msk, nullptr);
  POINT_COLOR = GREEN;
  c.draw(50, 70, RED, WHITE, text(c.ch), 1);
  std::set<std::pair<unsigned, unsigned>> got, want;
  ASSERT_TRUE(transparent(rec.bus, 50, 70, RED, got));
  for (unsigned row = 0; row < c.size; ++row)
    for (unsigned col = 0; col < c.size; ++col)
      if (gb_bit(c.size, msk, col, row))
        want.insert({col, row});
  EXPECT_EQ(got, want);
  EXPECT_TRUE(ends_with_reset());
  EXPECT_EQ(POINT_COLOR, RED);
}

TEST_P(GuiDrawFont, MissingCharDrawsNothingButTheWindowReset)
{
  const DrawerCase c = GetParam();
  ASSERT_EQ(gb_mask(c.size, kMissing), nullptr);
  POINT_COLOR = GREEN;
  for (std::uint8_t mode : {0, 1}) {
    rec.clear();
    c.draw(50, 70, RED, WHITE, text(kMissing), mode);
    const auto s = streams(rec.bus);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(ends_with_reset());
    EXPECT_EQ(POINT_COLOR, GREEN);
  }
}

INSTANTIATE_TEST_SUITE_P(, GuiDrawFont,
                         ::testing::Values(DrawerCase{16, gui_drawfont16, kZhong},
                                           DrawerCase{24, gui_drawfont24, kZhong},
                                           DrawerCase{32, gui_drawfont32, kZi}),
                         [](const auto &info) { return std::to_string(info.param.size); });

// ---- mixed strings ----------------------------------------------------------------------

TEST_F(GuiText, ShowStrOfAnEmptyStringTouchesNothing)
{
  show_str(10, 10, RED, WHITE, text(""), 16, 0);
  show_str(10, 10, RED, WHITE, text(""), 16, 1);
  EXPECT_TRUE(rec.bus.empty());
}

struct MixedCase
{
  unsigned size;
  unsigned ascii; // ASCII glyph size drawn
  unsigned gb;    // Chinese cell drawn
  unsigned after_ascii, after_gb;
};
void PrintTo(const MixedCase &c, std::ostream *os) { *os << "size " << c.size; }

class GuiShowStrMixed : public GuiText, public ::testing::WithParamInterface<MixedCase>
{
};

// "A测B": the Latin glyph is at most 8x16 at the top of the line; the Chinese cell is the
// table of the size (16 for anything not 24 or 32) and the advance is always the size.
TEST_P(GuiShowStrMixed, PlacesEachCellAndAdvancesByItsSize)
{
  const MixedCase c = GetParam();
  show_str(10, 40, RED, WHITE,
           text("A\xB2\xE2"
                "B"),
           std::uint8_t(c.size), 0);
  const auto s = drawn(rec.bus);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_TRUE(ascii_cell(s[0], 10, 40, 'A', c.ascii, RED, WHITE));
  EXPECT_TRUE(gb_cell(s[1], 10 + c.after_ascii, 40, gb_mask(c.gb, kCe), c.gb, RED, WHITE));
  EXPECT_TRUE(ascii_cell(s[2], 10 + c.after_ascii + c.after_gb, 40, 'B', c.ascii, RED, WHITE));
  EXPECT_TRUE(ends_with_reset());
}

INSTANTIATE_TEST_SUITE_P(, GuiShowStrMixed,
                         ::testing::Values(MixedCase{12, 12, 16, 6, 12}, MixedCase{16, 16, 16, 8, 16},
                                           MixedCase{24, 16, 24, 8, 24}, MixedCase{32, 16, 32, 8, 32}),
                         [](const auto &info) { return std::to_string(info.param.size); });

TEST_F(GuiText, ShowStrStopsAtTheFirstCellThatDoesNotFit)
{
  const struct
  {
    unsigned dir, x, y, size;
    const char *s;
    std::size_t cells;
  } cases[] = {
      {0, 472, 0, 16, "A", 1},        // the last ASCII column that fits
      {0, 473, 0, 16, "A", 0},        //
      {0, 464, 0, 16, "\xD6\xD0", 1}, // the last Chinese column that fits
      {0, 465, 0, 16, "\xD6\xD0", 0}, //
      {0, 472, 0, 16,
       "\xD6\xD0"
       "A",
       0},                            // the ASCII test passes, the Chinese one ends it
      {0, 456, 0, 16, "AAAAA", 3},    // no wrapping: the rest is dropped
      {0, 0, 784, 16, "A", 1},        // the last row that fits
      {0, 0, 785, 16, "A", 0},        //
      {0, 464, 0, 32, "A", 1},        // at 32 the test uses half the size, not the glyph's 8
      {0, 465, 0, 32, "A", 0},        //
      {0, 0, 768, 32, "A", 1},        // and the whole size in height
      {0, 0, 769, 32, "A", 0},        //
      {0, 456, 0, 24, "\xD6\xD0", 1}, //
      {0, 457, 0, 24, "\xD6\xD0", 0}, //
      {1, 784, 0, 16, "\xD6\xD0", 1}, // 800 pixels wide
      {1, 0, 464, 16, "A", 1},        // 480 pixels tall
      {1, 0, 465, 16, "A", 0},        //
  };
  for (const auto &c : cases) {
    lcd_direction(std::uint8_t(c.dir));
    rec.clear();
    show_str(std::uint16_t(c.x), std::uint16_t(c.y), RED, WHITE, text(c.s), std::uint8_t(c.size), 0);
    EXPECT_EQ(drawn(rec.bus).size(), c.cells)
        << "orientation " << c.dir << " at " << c.x << "," << c.y << " size " << c.size << ": " << c.s;
  }
}

TEST_F(GuiText, ShowStrCrStartsALineAndSkipsTheNextByte)
{
  const struct
  {
    const char *s;
    std::vector<std::pair<unsigned, unsigned>> at; // cell corners, in order
    const char *want;
  } cases[] = {
      {"AB\r\nCD", {{10, 30}, {18, 30}, {10, 46}, {18, 46}}, "ABCD"},
      {"AB\rCD", {{10, 30}, {18, 30}, {10, 46}}, "ABD"},
      {"A\r\n\r\nB", {{10, 30}, {10, 62}}, "AB"},
  };
  for (const auto &c : cases) {
    rec.clear();
    show_str(10, 30, BLACK, WHITE, text(c.s), 16, 0);
    const auto s = drawn(rec.bus);
    EXPECT_EQ(cells_text(s, 16, BLACK, WHITE), c.want);
    std::vector<std::pair<unsigned, unsigned>> at;
    for (const auto &q : s)
      at.emplace_back(q.window.x0, q.window.y0);
    EXPECT_EQ(at, c.at);
  }

  // A carriage return met beyond the last column that fits ends the string.
  rec.clear();
  show_str(472, 30, BLACK, WHITE, text("A\r\nB"), 16, 0);
  EXPECT_EQ(cells_text(drawn(rec.bus), 16, BLACK, WHITE), "A");
}

TEST_F(GuiText, ShowStrReadsNothingPastTheTerminator)
{
  // What lies after the terminator would be drawn if the two-byte steps skipped it.
  const std::uint8_t cr_last[] = {'A', '\r', 0, 'B', 0};
  const std::uint8_t lead_last[] = {'A', 0xD6, 0, 'B', 0};
  for (const std::uint8_t *s : {cr_last, lead_last}) {
    rec.clear();
    show_str(10, 30, BLACK, WHITE, text(s), 16, 0);
    const auto st = streams(rec.bus);
    ASSERT_EQ(st.size(), 2u) << "the A and its window reset only";
    EXPECT_TRUE(ascii_cell(st[0], 10, 30, 'A', 16, BLACK, WHITE));
    EXPECT_TRUE(ends_with_reset());
  }
}

TEST_F(GuiText, ShowStrDrawsBytesWithoutGlyphAsBlankAsciiCells)
{
  // Control bytes other than the carriage return, 0x7F and 0x80 are single bytes.
  for (const char *s : {"\x01"
                        "A",
                        "\x7F"
                        "A",
                        "\x80"
                        "A"}) {
    rec.clear();
    show_str(10, 30, BLACK, WHITE, text(s), 16, 0);
    const auto d = drawn(rec.bus);
    ASSERT_EQ(d.size(), 2u) << int(std::uint8_t(s[0]));
    EXPECT_EQ(d[0].window, (Window{10, 30, 17, 45}));
    EXPECT_EQ(d[0].words, std::vector<std::uint16_t>(128, WHITE));
    EXPECT_TRUE(ascii_cell(d[1], 18, 30, 'A', 16, BLACK, WHITE));
  }
}

TEST_F(GuiText, ShowStrLeavesAMissingCharsCellUntouched)
{
  lcd_fill(100, 100, 140, 131, YELLOW);
  rec.clear();
  std::uint8_t s[8] = {kMissing[0], kMissing[1], 'A', 0};
  show_str(100, 100, RED, WHITE, s, 16, 0);
  const auto d = drawn(rec.bus);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_TRUE(ascii_cell(d[0], 116, 100, 'A', 16, RED, WHITE));
  for (unsigned x = 100; x < 116; ++x)
    for (unsigned y = 100; y < 116; ++y)
      ASSERT_EQ(board.panel().pixel(int(x), int(y)), YELLOW) << x << "," << y;

  // At 32 pixels the missing character takes a 32-pixel step.
  rec.clear();
  show_str(100, 100, RED, WHITE, s, 32, 0);
  ASSERT_EQ(drawn(rec.bus).size(), 1u);
  EXPECT_EQ(drawn(rec.bus)[0].window.x0, 132u);
}

TEST_F(GuiText, ShowStrTransparentPenForegroundOnlyAfterChinese)
{
  const struct
  {
    const char *s;
    std::uint16_t pen_after;
  } cases[] = {
      {"AB", BLUE},
      {"A\xD6\xD0", RED},
      {"\xF7\xFE", BLUE},
      {"\xD6\xD0"
       "B",
       RED},
      {"", BLUE},
  };
  for (const auto &c : cases) {
    POINT_COLOR = BLUE;
    rec.clear();
    show_str(0, 0, RED, WHITE, text(c.s), 16, 1);
    EXPECT_EQ(POINT_COLOR, c.pen_after) << c.s;
    std::set<std::pair<unsigned, unsigned>> got;
    EXPECT_TRUE(transparent(rec.bus, 0, 0, RED, got)); // nothing in the background colour
  }
}

// ---- centred strings --------------------------------------------------------------------

TEST_F(GuiText, StrCenterStartsAtHalfTheSpareWidthAt8PxAByte)
{
  const std::string ten(10, 'x'), sixty(60, 'x'), sixty_one(61, 'x');
  // The estimate is 8 pixels a byte whatever the size.
  const struct
  {
    unsigned dir;
    const std::string *s;
    unsigned size, x1;
    std::size_t cells;
  } cases[] = {
      {0, &ten, 16, 200, 10},       {1, &ten, 16, 360, 10}, {0, &sixty, 16, 0, 60}, {0, &sixty_one, 16, 0, 0},
      {1, &sixty_one, 16, 156, 61}, {0, &ten, 12, 200, 10}, {1, &ten, 24, 360, 10}, {0, &sixty, 12, 0, 60},
  };
  for (const auto &c : cases) {
    lcd_direction(std::uint8_t(c.dir));
    for (const std::uint16_t ignored : {0, 123}) {
      rec.clear();
      gui_strcenter(ignored, 20, RED, WHITE, text(c.s->c_str()), std::uint8_t(c.size), 0);
      const auto d = drawn(rec.bus);
      ASSERT_EQ(d.size(), c.cells) << "orientation " << c.dir << ", " << c.s->size() << " bytes at "
                                   << c.size;
      if (!d.empty()) {
        EXPECT_EQ(d[0].window.x0, c.x1);
        EXPECT_EQ(d[0].window.y0, 20u);
      }
    }
  }
}

TEST_F(GuiText, StrCenterCentresAMixedTitleAtSixteenPixels)
{
  for (const unsigned dir : {0u, 1u}) {
    lcd_direction(std::uint8_t(dir));
    rec.clear();
    gui_strcenter(0, 2, WHITE, BLUE, text(TEXT_TITLE_CHINESE), 16, 0);
    const auto d = drawn(rec.bus);
    ASSERT_FALSE(d.empty());
    // As much room on the right of the last cell as on the left of the first.
    EXPECT_EQ(d.front().window.x0, lcddev.width - 1 - d.back().window.x1) << "orientation " << dir;
  }
}

} // namespace
} // namespace test
