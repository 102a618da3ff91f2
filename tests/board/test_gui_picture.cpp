// The picture blit: one window, the pixel words assembled low byte first and streamed in
// row order, then the window reset; placed relative to the orientation's top-left corner.
#include "board_fixture.h"
#include "bus_decode.h"
#include "gui.h"
#include "pic.h"

namespace test {
namespace {

class GuiPicture : public BoardTest
{
protected:
  void SetUp() override
  {
    bring_up_panel();
    rec.clear();
  }
};

std::uint16_t logo(unsigned x, unsigned y)
{
  const std::size_t i = 2 * (std::size_t(y) * PIC_QUORVEL_W + x);
  return std::uint16_t(gImage_quorvel[i] | (gImage_quorvel[i + 1] << 8));
}

TEST_F(GuiPicture, OnePixelIsItsTwoBytesLowByteFirst)
{
  const unsigned char blue[] = {0x1F, 0x00};
  gui_drawbmp16(5, 6, 1, 1, blue);
  const auto s = streams(rec.bus);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].window, (Window{5, 6, 5, 6}));
  EXPECT_EQ(s[0].words, std::vector<std::uint16_t>{0x001F});
  EXPECT_EQ(s[1].window, (Window{0, 0, 479, 799}));
  EXPECT_TRUE(s[1].words.empty());
  EXPECT_EQ(board.panel().pixel(5, 6), BLUE);
}

TEST_F(GuiPicture, SmallPictureIsStreamedRowByRowIntoItsWindow)
{
  POINT_COLOR = RED;
  BACK_COLOR = GREEN;
  // 3 x 2, and one byte in front so that the pixels are not word-aligned.
  const unsigned char bytes[] = {0xEE, 0x16, 0x0C, 0xFF, 0xFF, 0x00, 0xF8,
                                 0x01, 0x02, 0x34, 0x12, 0xE0, 0x07};
  gui_drawbmp16(100, 200, 3, 2, bytes + 1);
  const std::vector<std::uint16_t> want = {0x0C16, 0xFFFF, 0xF800, 0x0201, 0x1234, 0x07E0};
  const auto s = streams(rec.bus);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].window, (Window{100, 200, 102, 201}));
  EXPECT_EQ(s[0].words, want);
  EXPECT_EQ(s[1].window, (Window{0, 0, 479, 799}));
  for (unsigned i = 0; i < 6; ++i)
    EXPECT_EQ(board.panel().pixel(int(100 + i % 3), int(200 + i / 3)), want[i]) << i;
  EXPECT_EQ(POINT_COLOR, RED);
  EXPECT_EQ(BACK_COLOR, GREEN);
}

TEST_F(GuiPicture, EmptyPictureWritesNoPixelButResetsTheWindow)
{
  const unsigned char none[] = {0xAA, 0x55};
  const struct
  {
    std::uint16_t w, h;
  } cases[] = {{0, 5}, {5, 0}, {0, 0}};
  for (const auto &c : cases) {
    rec.clear();
    gui_drawbmp16(10, 10, c.w, c.h, none);
    const auto s = streams(rec.bus);
    ASSERT_FALSE(s.empty());
    for (const auto &st : s)
      EXPECT_TRUE(st.words.empty()) << c.w << " x " << c.h;
    EXPECT_EQ(s.back().window, (Window{0, 0, 479, 799}));
  }
}

TEST_F(GuiPicture, LogoIsOneStreamOfItsPixelsAndLandsOnThePanel)
{
  gui_drawbmp16(50, 300, PIC_QUORVEL_W, PIC_QUORVEL_H, gImage_quorvel);
  const auto s = streams(rec.bus);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].window, (Window{50, 300, 409, 399}));
  ASSERT_EQ(s[0].words.size(), 36000u);
  for (unsigned y = 0; y < PIC_QUORVEL_H; ++y)
    for (unsigned x = 0; x < PIC_QUORVEL_W; ++x) {
      ASSERT_EQ(s[0].words[y * PIC_QUORVEL_W + x], logo(x, y)) << x << "," << y;
      ASSERT_EQ(board.panel().pixel(int(50 + x), int(300 + y)), logo(x, y)) << x << "," << y;
    }
  EXPECT_TRUE(s[1].words.empty());
}

class GuiPictureDir : public GuiPicture, public ::testing::WithParamInterface<int>
{
};

// The blit is the same bus traffic in every orientation but the final reset; the panel
// puts it at the orientation's own top-left, as read back in that orientation.
TEST_P(GuiPictureDir, PlacedAtTheOrientationsTopLeft)
{
  lcd_direction(std::uint8_t(GetParam()));
  lcd_clear(WHITE);
  rec.clear();
  gui_drawbmp16(30, 50, PIC_QUORVEL_W, PIC_QUORVEL_H, gImage_quorvel);
  const auto s = streams(rec.bus);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].window, (Window{30, 50, 389, 149}));
  EXPECT_EQ(s[0].words.size(), 36000u);
  EXPECT_EQ(s[1].window, (Window{0, 0, unsigned(lcddev.width) - 1, unsigned(lcddev.height) - 1}));

  const std::pair<unsigned, unsigned> samples[] = {{0, 0}, {359, 0}, {0, 99}, {359, 99}, {40, 50}, {180, 30}};
  for (auto [x, y] : samples)
    EXPECT_EQ(lcd_readpoint(std::uint16_t(30 + x), std::uint16_t(50 + y)), logo(x, y)) << x << "," << y;
  // Just outside the picture the page is still white.
  EXPECT_EQ(lcd_readpoint(29, 50), WHITE);
  EXPECT_EQ(lcd_readpoint(390, 149), WHITE);
  EXPECT_EQ(lcd_readpoint(30, 150), WHITE);
}

INSTANTIATE_TEST_SUITE_P(, GuiPictureDir, ::testing::Values(0, 1, 2, 3),
                         [](const auto &info) { return "dir" + std::to_string(info.param); });

} // namespace
} // namespace test
