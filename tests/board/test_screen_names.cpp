// The screens named as the glass numbers them: the number on a test page's title bar,
// read off the glass in each of the four orientations the firmware draws in.
#include "board_fixture.h"
#include "gui.h"
#include "screen_text.h"
#include "test.h"
#include "sim/app/stylus/screen_names.h"

namespace test {
namespace {

std::uint8_t *text(const char *s) { return reinterpret_cast<std::uint8_t *>(const_cast<char *>(s)); }

class ScreenNames : public BoardTest
{
protected:
  ScreenNames() { bring_up_panel(); }
  int number_shown()
  {
    sim::GlassImage glass;
    board.render_glass(glass);
    return simapp::title_number(glass);
  }
};

TEST_F(ScreenNames, PagesAreNamedByTitleNumberInEachOrientation)
{
  const struct
  {
    const char *title;
    int number;
  } pages[] = {
      {TEXT_TITLE_READ, 2},
      {TEXT_TITLE_TRIANGLE, 5},
      {TEXT_TITLE_TOUCH, 10},
      {"\xb2\xe2\xca\xd4\x31\x32\x33:ABC", 123}, // three digits
      {TEXT_MAIN_TITLE, 0},                      // the title screen: no number
      {"\xb2\xe2\xca\xd4\x37 no colon", 0},      // a digit not followed by ':'
  };
  for (std::uint8_t dir = 0; dir < 4; ++dir)
    for (const auto &p : pages) {
      lcd_direction(dir);
      drawtestpage(text(p.title));
      EXPECT_EQ(number_shown(), p.number) << "orientation " << int(dir) << ", title " << p.title;
    }
  lcd_direction(0);
}

TEST_F(ScreenNames, NothingIsReadOffAPageWithoutItsTitleBar)
{
  lcd_direction(0);
  drawtestpage(text(TEXT_TITLE_CIRCLE));
  ASSERT_EQ(number_shown(), 4);
  lcd_fill(0, 0, 479, 20, WHITE); // the bar gone, the white digits with it
  EXPECT_EQ(number_shown(), 0);
  lcd_clear(BLUE); // all blue: a bar, but nothing on it
  EXPECT_EQ(number_shown(), 0);
}

} // namespace
} // namespace test
