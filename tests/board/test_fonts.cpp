// The font tables and the on-screen strings: the strings are the GB2312 form of their text
// in tools/screen_text.txt, every Chinese character a screen draws has exactly one glyph in
// the table of its size, and the glyphs are laid out in their cells the way the text
// operations read them.
#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "font.h"
#include "screen_text.h"

namespace test {
namespace {

// ---------------------------------------------------------------- the text file and iconv

struct TextLine
{
  std::string name;
  int size;
  std::string utf8;
};

std::vector<TextLine> read_screen_text()
{
  const std::filesystem::path path =
      std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "tools" / "screen_text.txt";
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::vector<TextLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty())
      continue;
    const auto tab1 = line.find('\t');
    const auto tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) {
      ADD_FAILURE() << "malformed line: " << line;
      continue;
    }
    lines.push_back(
        {line.substr(0, tab1), std::stoi(line.substr(tab1 + 1, tab2 - tab1 - 1)), line.substr(tab2 + 1)});
  }
  return lines;
}

// UTF-8 to GB2312 through the C library's converter.
std::string to_gb2312(const std::string &utf8)
{
  iconv_t cd = iconv_open("GB2312", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv cannot convert UTF-8 to GB2312";
    return {};
  }
  std::string in = utf8;
  std::string out(in.size() * 2 + 4, '\0');
  char *src = in.data();
  char *dst = out.data();
  size_t src_left = in.size();
  size_t dst_left = out.size();
  const size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  EXPECT_NE(r, static_cast<size_t>(-1)) << "iconv failed on \"" << utf8 << "\"";
  out.resize(out.size() - dst_left);
  return out;
}

// The two-byte characters of a GB2312 string, each as its pair of bytes.
std::vector<std::string> chinese_chars(const std::string &gb)
{
  std::vector<std::string> chars;
  for (size_t i = 0; i < gb.size(); ++i) {
    if (static_cast<unsigned char>(gb[i]) > 0x80) {
      chars.push_back(gb.substr(i, 2));
      ++i;
    }
  }
  return chars;
}

std::string hex(const std::string &bytes)
{
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
    s += ' ';
  }
  return s;
}

// Every macro of screen_text.h, by name.
#define SCREEN_TEXT(name) std::pair<const std::string, std::string>(#name, name)
const std::map<std::string, std::string> kMacros = {
    SCREEN_TEXT(TEXT_MAIN_TITLE),    SCREEN_TEXT(TEXT_MAIN_SUBTITLE), SCREEN_TEXT(TEXT_TITLE_READ),
    SCREEN_TEXT(TEXT_TITLE_FILLREC), SCREEN_TEXT(TEXT_TITLE_CIRCLE),  SCREEN_TEXT(TEXT_TITLE_TRIANGLE),
    SCREEN_TEXT(TEXT_TITLE_ENGLISH), SCREEN_TEXT(TEXT_TITLE_CHINESE), SCREEN_TEXT(TEXT_CHINESE_16),
    SCREEN_TEXT(TEXT_CHINESE_24),    SCREEN_TEXT(TEXT_CHINESE_32),    SCREEN_TEXT(TEXT_TITLE_PICTURE),
    SCREEN_TEXT(TEXT_TITLE_ROTATE),  SCREEN_TEXT(TEXT_TITLE_TOUCH),
};
#undef SCREEN_TEXT

// ---------------------------------------------------------------- glyph access

struct ChineseTable
{
  int size; // cell edge in pixels
  int count;
  const unsigned char *(*index)(int k);
  const char *(*mask)(int k);
};

const ChineseTable kTables[] = {
    {16, TFONT16_RECORDS, [](int k) { return tfont16[k].Index; }, [](int k) { return tfont16[k].Msk; }},
    {24, TFONT24_RECORDS, [](int k) { return tfont24[k].Index; }, [](int k) { return tfont24[k].Msk; }},
    {32, TFONT32_RECORDS, [](int k) { return tfont32[k].Index; }, [](int k) { return tfont32[k].Msk; }},
};

const ChineseTable &table_of(int size)
{
  for (const ChineseTable &t : kTables)
    if (t.size == size)
      return t;
  ADD_FAILURE() << "no table for size " << size;
  return kTables[0];
}

std::string key(const ChineseTable &t, int k)
{
  const unsigned char *i = t.index(k);
  return std::string{static_cast<char>(i[0]), static_cast<char>(i[1])};
}

int records_of(const ChineseTable &t, const std::string &gb)
{
  int n = 0;
  for (int k = 0; k < t.count; ++k)
    n += key(t, k) == gb;
  return n;
}

// Pixel (x, y) of a Chinese glyph: rows of size/8 bytes, bit 7 the leftmost pixel.
bool cn_pixel(const ChineseTable &t, int k, int x, int y)
{
  const auto byte = static_cast<unsigned char>(t.mask(k)[y * (t.size / 8) + x / 8]);
  return (byte >> (7 - x % 8)) & 1;
}

struct AsciiTable
{
  const char *name;
  int width;
  int height;
  const unsigned char *(*glyph)(char c);
};

const AsciiTable kAscii[] = {
    {"asc2_1206", 6, 12, [](char c) { return asc2_1206[c - ' ']; }},
    {"asc2_1608", 8, 16, [](char c) { return asc2_1608[c - ' ']; }},
};

// Pixel (x, y) of an ASCII glyph: one byte per row, bit 0 the leftmost pixel.
bool ascii_pixel(const AsciiTable &t, char c, int x, int y) { return (t.glyph(c)[y] >> x) & 1; }

struct Ink
{
  int pixels = 0;
  int x0 = 1000, y0 = 1000, x1 = -1, y1 = -1; // bounding box, inclusive
  int left = 0, right = 0;                    // pixels in the left and right half
};

template <typename Pixel> Ink ink_of(int w, int h, Pixel pixel)
{
  Ink ink;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (pixel(x, y)) {
        ++ink.pixels;
        ink.x0 = std::min(ink.x0, x);
        ink.x1 = std::max(ink.x1, x);
        ink.y0 = std::min(ink.y0, y);
        ink.y1 = std::max(ink.y1, y);
        if (2 * x < w - 1)
          ++ink.left;
        else if (2 * x > w - 1)
          ++ink.right;
      }
  return ink;
}

Ink ascii_ink(const AsciiTable &t, char c)
{
  return ink_of(t.width, t.height, [&](int x, int y) { return ascii_pixel(t, c, x, y); });
}

// ---------------------------------------------------------------- the strings

TEST(ScreenText, EveryMacroIsTheGb2312FormOfItsText)
{
  const std::vector<TextLine> lines = read_screen_text();
  std::set<std::string> seen;
  for (const TextLine &line : lines) {
    SCOPED_TRACE(line.name);
    EXPECT_TRUE(seen.insert(line.name).second) << "listed twice";
    const auto macro = kMacros.find(line.name);
    if (macro == kMacros.end()) {
      ADD_FAILURE() << "no macro of that name in screen_text.h";
      continue;
    }
    const std::string gb = to_gb2312(line.utf8);
    EXPECT_EQ(hex(macro->second), hex(gb));
  }
  EXPECT_EQ(seen.size(), kMacros.size()) << "screen_text.h and screen_text.txt list different strings";
}

TEST(ScreenText, StringsHoldOnlyPrintableAsciiAndTwoByteChars)
{
  for (const auto &[name, gb] : kMacros) {
    SCOPED_TRACE(name);
    for (size_t i = 0; i < gb.size(); ++i) {
      const auto b = static_cast<unsigned char>(gb[i]);
      if (b < 0x80) {
        EXPECT_TRUE(b >= 0x20 && b <= 0x7E) << "byte " << i;
        continue;
      }
      ASSERT_LT(i + 1, gb.size()) << "a character's second byte is missing";
      EXPECT_GE(b, 0xA1) << "byte " << i;
      EXPECT_GE(static_cast<unsigned char>(gb[i + 1]), 0xA1) << "byte " << i + 1;
      ++i;
    }
  }
}

TEST(ScreenText, SizesAreThoseOfTheGlyphTables)
{
  for (const TextLine &line : read_screen_text())
    EXPECT_TRUE(line.size == 16 || line.size == 24 || line.size == 32) << line.name;
}

// ---------------------------------------------------------------- the Chinese tables

TEST(ChineseFont, EachDrawnCharHasOneRecordInItsSizesTable)
{
  for (const TextLine &line : read_screen_text()) {
    SCOPED_TRACE(line.name);
    const ChineseTable &t = table_of(line.size);
    for (const std::string &ch : chinese_chars(to_gb2312(line.utf8)))
      EXPECT_EQ(records_of(t, ch), 1) << "character " << hex(ch) << "in the " << t.size << "-pixel table";
  }
}

TEST(ChineseFont, NoTableHoldsACharacterTwice)
{
  for (const ChineseTable &t : kTables) {
    std::set<std::string> keys;
    for (int k = 0; k < t.count; ++k)
      EXPECT_TRUE(keys.insert(key(t, k)).second) << t.size << "-pixel record " << k << ": " << hex(key(t, k));
  }
}

TEST(ChineseFont, TableSizesAndTheOrderOfTheLargeTables)
{
  EXPECT_EQ(TFONT16_RECORDS, 64);
  EXPECT_EQ(sizeof(tfont16) / sizeof(tfont16[0]), 64u);
  EXPECT_EQ(sizeof(tfont16[0].Msk), 32u);
  EXPECT_EQ(sizeof(tfont24[0].Msk), 72u);
  EXPECT_EQ(sizeof(tfont32[0].Msk), 128u);

  const struct
  {
    int size;
    const char *utf8;
  } fixed[] = {{24, "深圳市中文测试"}, {32, "字体测试"}};
  for (const auto &f : fixed) {
    const ChineseTable &t = table_of(f.size);
    const std::vector<std::string> want = chinese_chars(to_gb2312(f.utf8));
    ASSERT_EQ(t.count, static_cast<int>(want.size())) << f.size << "-pixel table";
    for (int k = 0; k < t.count; ++k)
      EXPECT_EQ(hex(key(t, k)), hex(want[k])) << f.size << "-pixel record " << k;
  }
}

TEST(ChineseFont, EveryRecordIsAGb2312CharacterWithSomeInk)
{
  for (const ChineseTable &t : kTables)
    for (int k = 0; k < t.count; ++k) {
      SCOPED_TRACE(testing::Message() << t.size << "-pixel record " << k << " " << hex(key(t, k)));
      EXPECT_GE(t.index(k)[0], 0xA1);
      EXPECT_GE(t.index(k)[1], 0xA1);
      const Ink ink = ink_of(t.size, t.size, [&](int x, int y) { return cn_pixel(t, k, x, y); });
      EXPECT_GT(ink.pixels, 0);
    }
}

// 中 is a box crossed by one long vertical stroke down the middle: in the right bit order the
// stroke lies at the centre columns of the cell; read in the wrong order, or from the wrong
// record, it does not.
TEST(ChineseFont, TheCentreStrokeOfZhongIsInTheMiddleColumns)
{
  const std::string zhong = to_gb2312("中");
  for (const ChineseTable &t : kTables) {
    int k = 0;
    while (k < t.count && key(t, k) != zhong)
      ++k;
    if (k == t.count)
      continue; // not every table holds it
    SCOPED_TRACE(testing::Message() << t.size << "-pixel table");
    int longest = 0, at = -1;
    for (int x = 0; x < t.size; ++x) {
      int run = 0;
      for (int y = 0; y < t.size; ++y)
        run += cn_pixel(t, k, x, y);
      if (run > longest) {
        longest = run;
        at = x;
      }
    }
    EXPECT_GE(4 * longest, 3 * t.size) << "the stroke covers " << longest << " rows";
    EXPECT_LE(std::abs(2 * at - (t.size - 1)), 3) << "the stroke is in column " << at;
  }
}

TEST(ChineseFont, LargeGlyphsAreCentredInTheirCells)
{
  for (const ChineseTable &t : kTables) {
    if (t.size == 16)
      continue; // the 16-pixel glyphs are drawn for their cell as they are
    for (int k = 0; k < t.count; ++k) {
      SCOPED_TRACE(testing::Message() << t.size << "-pixel record " << k);
      const Ink ink = ink_of(t.size, t.size, [&](int x, int y) { return cn_pixel(t, k, x, y); });
      EXPECT_LE(std::abs(ink.x0 - (t.size - 1 - ink.x1)), 1) << "columns " << ink.x0 << ".." << ink.x1;
      EXPECT_LE(std::abs(ink.y0 - (t.size - 1 - ink.y1)), 1) << "rows " << ink.y0 << ".." << ink.y1;
    }
  }
}

// ---------------------------------------------------------------- the ASCII tables

TEST(AsciiFont, SpaceIsBlankAndEveryOtherCharacterHasInk)
{
  for (const AsciiTable &t : kAscii) {
    SCOPED_TRACE(t.name);
    for (int r = 0; r < t.height; ++r)
      EXPECT_EQ(t.glyph(' ')[r], 0) << "space, row " << r;
    for (char c = '!'; c <= '~'; ++c)
      EXPECT_GT(ascii_ink(t, c).pixels, 0) << "'" << c << "'";
  }
}

TEST(AsciiFont, SmallGlyphsUseOnlyTheSixColumnsOfTheCell)
{
  for (int g = 0; g < ASC2_GLYPHS; ++g)
    for (int r = 0; r < 12; ++r)
      EXPECT_EQ(asc2_1206[g][r] & 0xC0, 0)
          << "character 0x" << std::hex << 0x20 + g << std::dec << ", row " << r;
}

// The cells are drawn edge to edge, so each glyph keeps its own spacing: a blank top row
// (lines do not touch) and a blank column at one side (neighbours do not touch).
TEST(AsciiFont, GlyphsKeepABlankTopRowAndABlankSideColumn)
{
  for (const AsciiTable &t : kAscii) {
    SCOPED_TRACE(t.name);
    for (char c = '!'; c <= '~'; ++c) {
      const Ink ink = ascii_ink(t, c);
      EXPECT_GT(ink.y0, 0) << "'" << c << "' reaches the top row";
      EXPECT_TRUE(ink.x0 > 0 || ink.x1 < t.width - 1) << "'" << c << "' spans the whole cell width";
    }
  }
}

// Shapes that give away a glyph shifted to the wrong character or a row read in the wrong
// bit order.
TEST(AsciiFont, TellingShapesSitWhereTheyBelong)
{
  enum Shape
  {
    OneColumn,   // a single vertical stroke
    OneRow,      // a single horizontal stroke
    UpperHalf,   // ink only above the middle of the cell
    LowerHalf,   // ink only below the middle
    LeftHeavy,   // more ink left of the centre than right of it
    RightHeavy,  // the other way round
    LowestOfAll, // its ink reaches as low as any glyph's
  };
  const struct
  {
    char c;
    Shape shape;
  } cases[] = {
      {'|', OneColumn}, {'-', OneRow},     {'_', OneRow},    {'_', LowestOfAll}, {'\'', UpperHalf},
      {'"', UpperHalf}, {'`', UpperHalf},  {'^', UpperHalf}, {'.', LowerHalf},   {',', LowerHalf},
      {'L', LeftHeavy}, {'F', LeftHeavy},  {'b', LeftHeavy}, {'J', RightHeavy},  {'d', RightHeavy},
      {'[', LeftHeavy}, {']', RightHeavy},
  };
  for (const AsciiTable &t : kAscii) {
    SCOPED_TRACE(t.name);
    int lowest = 0;
    for (char c = '!'; c <= '~'; ++c)
      lowest = std::max(lowest, ascii_ink(t, c).y1);
    for (const auto &tc : cases) {
      const Ink ink = ascii_ink(t, tc.c);
      SCOPED_TRACE(testing::Message() << "'" << tc.c << "'");
      switch (tc.shape) {
      case OneColumn:
        EXPECT_EQ(ink.x0, ink.x1);
        EXPECT_GE(2 * (ink.y1 - ink.y0 + 1), t.height);
        break;
      case OneRow:
        EXPECT_EQ(ink.y0, ink.y1);
        break;
      case UpperHalf:
        EXPECT_LT(2 * ink.y1, t.height);
        break;
      case LowerHalf:
        EXPECT_GE(2 * ink.y0, t.height);
        break;
      case LeftHeavy:
        EXPECT_GT(ink.left, ink.right);
        break;
      case RightHeavy:
        EXPECT_GT(ink.right, ink.left);
        break;
      case LowestOfAll:
        EXPECT_EQ(ink.y1, lowest);
        break;
      }
    }
  }
}

} // namespace
} // namespace test
