/* The demo screens. Strings are GB2312 byte strings; those with Chinese characters come
   from screen_text.h, generated from their readable form in tools/screen_text.txt. */
#include "test.h"

#include <stdio.h>
#include <string.h>

#include "gui.h"
#include "lcd.h"
#include "pic.h"
#include "screen_text.h"
#include "touch.h"

// Shape tests index this with i below 5 and touch_test with j % 5, so a change in length must be
// carried to those bounds.
uint16_t ColorTab[5] = {RED, GREEN, BLUE, YELLOW, MAGENTA};
// test_read walks the first seven entries, drawing a square in each colour and reading it back.
uint16_t ColornTab[8] = {RED, MAGENTA, GREEN, DARKBLUE, BLUE, BLACK, LIGHTGREEN, BLACK};

static const char footer[] = "http://www.quorvel.example";

// The text functions take a non-const uint8_t pointer but do not write through it, so casting
// literals and const arrays is sound here.
#define TEXT(s) ((uint8_t *)(s))

/* Repaints the part of a test page between the bars (it takes in the last row of the
   title bar and the first of the footer). */
static void fill_working_area(void)
{
  lcd_fill(0, 20, (uint16_t)(lcddev.width - 1), (uint16_t)(lcddev.height - 20), WHITE);
}

// Sizes come from lcddev, so the frame follows the current orientation. The pen is left WHITE on
// return: a caller that draws with POINT_COLOR sets it afterwards.
void drawtestpage(uint8_t *str)
{
  lcd_clear(WHITE);
  lcd_fill(0, 0, (uint16_t)(lcddev.width - 1), 20, BLUE);
  lcd_fill(0, (uint16_t)(lcddev.height - 20), (uint16_t)(lcddev.width - 1), (uint16_t)(lcddev.height - 1),
           BLUE);
  POINT_COLOR = WHITE;
  // gui_strcenter ignores its x argument and works out its own. Mode 1 leaves the bar's blue
  // showing through, so the background argument has no effect. The 16-pixel text covers rows 2 to
  // 17 of the bar.
  gui_strcenter(0, 2, WHITE, BLUE, str, 16, 1);
  gui_strcenter(0, (uint16_t)(lcddev.height - 18), WHITE, BLUE, TEXT(footer), 16, 1);
}

void main_test(void)
{
  drawtestpage(TEXT(TEXT_MAIN_TITLE));
  gui_strcenter(0, 30, RED, BLUE, TEXT("Quorvel"), 16, 1);
  gui_strcenter(0, 60, RED, BLUE, TEXT(TEXT_MAIN_SUBTITLE), 16, 1);
  // 18 bytes at 8 pixels make 144, so on a 480-pixel width the text starts at (480 - 144) / 2 =
  // 168.
  gui_strcenter(0, 90, MAGENTA, BLUE, TEXT("4\" NT35510 480X800"), 16, 1);
  gui_strcenter(0, 120, BLUE, BLUE, TEXT("quorvel 2019-11-28"), 16, 1);
  HAL_Delay(1500);
}

void test_read(void)
{
  // The longest ID text, "ID:0x" plus four hex digits, is 9 characters and fills all 10 bytes with
  // its terminator. The colour text needs 18 of its 20.
  uint8_t buf[10];
  uint8_t cbuf[20];
  memset(buf, 0, sizeof buf);
  memset(cbuf, 0, sizeof cbuf);
  drawtestpage(TEXT(TEXT_TITLE_READ));
  fill_working_area();
  const uint16_t lcd_id = lcd_read_id();
  sprintf((char *)buf, "ID:0x%x", lcd_id);
  show_str(50, 25, BLUE, YELLOW, buf, 16, 1);
  for (uint8_t i = 0; i < 7; i++)
  {
    // Squares are 21 pixels high on a 25-pixel pitch: the first covers rows 45 to 65, the last (d
    // = 150) rows 195 to 215.
    const uint16_t d = (uint16_t)(25 * i);
    POINT_COLOR = ColornTab[i];
    lcd_drawfillrectangle(30, (uint16_t)(45 + d), 50, (uint16_t)(65 + d));
    // Samples the middle of the square just filled, so the text shows what the panel returned and
    // not the value written.
    const uint16_t color = lcd_readpoint(40, (uint16_t)(55 + d));
    sprintf((char *)cbuf, "read color:0x%04X", color);
    show_str(60, (uint16_t)(47 + d), POINT_COLOR, YELLOW, cbuf, 16, 1);
  }
  HAL_Delay(1500);
}

void test_color(void)
{
  static const struct
  {
    uint16_t fill;
    uint16_t text;
    const char *label;
  } steps[] = {
      {WHITE, BLUE, "BL Test"},
      {RED, BLUE, "RED "},
      {GREEN, BLUE, "GREEN "},
      {BLUE, RED, "BLUE "},
  };
  // The bound is the number of rows in steps and has to change with it.
  for (uint8_t i = 0; i < 4; i++)
  {
    lcd_fill(0, 0, (uint16_t)(lcddev.width - 1), (uint16_t)(lcddev.height - 1), steps[i].fill);
    show_str(20, 30, steps[i].text, YELLOW, TEXT(steps[i].label), 16, 1);
    HAL_Delay(1500);
  }
}

void test_fillrec(void)
{
  drawtestpage(TEXT(TEXT_TITLE_FILLREC));
  fill_working_area();
  for (uint8_t i = 0; i < 5; i++)
  {
    // At 480 x 800 the first square spans (160, 320) to (220, 380) and the fifth (220, 380) to
    // (280, 440). The 15-pixel shift makes neighbours overlap, later colours on top.
    const uint16_t cx = (uint16_t)(lcddev.width / 2 + 15 * i), cy = (uint16_t)(lcddev.height / 2 + 15 * i);
    POINT_COLOR = ColorTab[i];
    lcd_drawrectangle((uint16_t)(cx - 80), (uint16_t)(cy - 80), (uint16_t)(cx - 20), (uint16_t)(cy - 20));
  }
  HAL_Delay(1500);
  fill_working_area();
  for (uint8_t i = 0; i < 5; i++)
  {
    const uint16_t cx = (uint16_t)(lcddev.width / 2 + 15 * i), cy = (uint16_t)(lcddev.height / 2 + 15 * i);
    POINT_COLOR = ColorTab[i];
    lcd_drawfillrectangle((uint16_t)(cx - 80), (uint16_t)(cy - 80), (uint16_t)(cx - 20), (uint16_t)(cy - 20));
  }
  HAL_Delay(1500);
}

void test_circle(void)
{
  drawtestpage(TEXT(TEXT_TITLE_CIRCLE));
  fill_working_area();
  // Pass 0 draws outlines, pass 1 wipes them and draws filled discs at the same centres.
  for (int fill = 0; fill <= 1; fill++)
  {
    if (fill)
    {
      fill_working_area();
    }
    for (uint8_t i = 0; i < 5; i++)
    {
      gui_circle(lcddev.width / 2 + 25 * i - 80, lcddev.height / 2 + 25 * i - 50, ColorTab[i], 30, fill);
    }
    HAL_Delay(1500);
  }
}

void test_triangle(void)
{
  drawtestpage(TEXT(TEXT_TITLE_TRIANGLE));
  fill_working_area();
  for (int fill = 0; fill <= 1; fill++)
  {
    if (fill)
    {
      fill_working_area();
    }
    for (uint8_t i = 0; i < 5; i++)
    {
      // For i = 0 at 480 x 800 the corners are (160, 380), (189, 327) and (219, 380). Both
      // triangle functions take their colour from POINT_COLOR, so the pen is set first.
      const uint16_t cx = (uint16_t)(lcddev.width / 2 + 20 * i), cy = (uint16_t)(lcddev.height / 2 + 15 * i);
      POINT_COLOR = ColorTab[i];
      if (fill)
        fill_triangel((uint16_t)(cx - 80), (uint16_t)(cy - 20), (uint16_t)(cx - 51), (uint16_t)(cy - 73),
                      (uint16_t)(cx - 21), (uint16_t)(cy - 20));
      else
        draw_triangel((uint16_t)(cx - 80), (uint16_t)(cy - 20), (uint16_t)(cx - 51), (uint16_t)(cy - 73),
                      (uint16_t)(cx - 21), (uint16_t)(cy - 20));
    }
    HAL_Delay(1500);
  }
}

void english_font_test(void)
{
  drawtestpage(TEXT(TEXT_TITLE_ENGLISH));
  // Mode 0 paints yellow cells behind the glyphs, mode 1 leaves the white page visible.
  show_str(10, 30, BLUE, YELLOW, TEXT("6X12:abcdefghijklmnopqrstuvwxyz0123456789"), 12, 0);
  show_str(10, 45, BLUE, YELLOW, TEXT("6X12:ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), 12, 1);
  show_str(10, 60, BLUE, YELLOW, TEXT("6X12:~!@#$%^&*()_+{}:<>?/|-+."), 12, 0);
  show_str(10, 80, BLUE, YELLOW, TEXT("8X16:abcdefghijklmnopqrstuvwxyz0123456789"), 16, 0);
  show_str(10, 100, BLUE, YELLOW, TEXT("8X16:ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), 16, 1);
  show_str(10, 120, BLUE, YELLOW, TEXT("8X16:~!@#$%^&*()_+{}:<>?/|-+."), 16, 0);
  HAL_Delay(1200);
}

void chinese_font_test(void)
{
  drawtestpage(TEXT(TEXT_TITLE_CHINESE));
  show_str(10, 30, BLUE, YELLOW, TEXT(TEXT_CHINESE_16), 16, 0);
  show_str(10, 50, BLUE, YELLOW, TEXT("16X16:WelcomeQuorvel"), 16, 0);
  // ASCII characters inside 24 and 32 pixel text are still drawn as 8 x 16 cells.
  show_str(10, 70, BLUE, YELLOW, TEXT(TEXT_CHINESE_24), 24, 1);
  show_str(10, 100, BLUE, YELLOW, TEXT(TEXT_CHINESE_32), 32, 1);
  HAL_Delay(1200);
}

void pic_test(void)
{
  drawtestpage(TEXT(TEXT_TITLE_PICTURE));
  // Width and height must match the array: 360 x 100 x 2 bytes = 72000.
  gui_drawbmp16(50, 300, 360, 100, gImage_quorvel);
  show_str(200, 75, BLUE, YELLOW, TEXT("quorvel"), 16, 1);
  HAL_Delay(1200);
  HAL_Delay(1200);
}

void rotate_test(void)
{
  static const char *const Direction[4] = {"Rotation:0", "Rotation:90", "Rotation:180", "Rotation:270"};
  for (uint8_t i = 0; i < 4; i++)
  {
    // Must precede the drawing, which takes its width and height from the values set here.
    lcd_direction(i);
    drawtestpage(TEXT(TEXT_TITLE_ROTATE));
    show_str(240, 30, BLUE, YELLOW, TEXT(Direction[i]), 16, 1);
    gui_drawbmp16(30, 50, 360, 100, gImage_quorvel);
    HAL_Delay(1000);
    HAL_Delay(1000);
  }
  // Puts back the portrait geometry for later screens; the last picture is not redrawn.
  lcd_direction(0);
}

// Does not return: the loop ends after a fixed number of scans and the system resets.
void touch_test(void)
{
  uint16_t j = 0;
  uint16_t colorTemp = 0;
  uint32_t i = 0; /* passes: at most 17 */

  tp_init();
  drawtestpage(TEXT(TEXT_TITLE_TOUCH));
  // Three 8-pixel characters exactly fill the last 24 columns. lcd_showstring draws in
  // POINT_COLOR, still white from the page frame, so the pen turns red afterwards.
  lcd_showstring((uint16_t)(lcddev.width - 24), 0, 16, TEXT("RST"), 1);
  POINT_COLOR = RED;
  lcd_fill((uint16_t)(lcddev.width - 50), 2, (uint16_t)(lcddev.width - 28), 18, RED);
  while (1)
  {
    tp_dev.scan(0);
    // The drawing code does not clip, so readings outside the panel are dropped here.
    if ((tp_dev.sta & TP_PRES_DOWN) && tp_dev.x < lcddev.width && tp_dev.y < lcddev.height)
    {
      if (tp_dev.x > lcddev.width - 24 && tp_dev.y < 16)
      {
        /* "RST": wipe the page, back to the colour last chosen */
        drawtestpage(TEXT(TEXT_TITLE_TOUCH));
        lcd_showstring((uint16_t)(lcddev.width - 24), 0, 16, TEXT("RST"), 1);
        POINT_COLOR = colorTemp;
        lcd_fill((uint16_t)(lcddev.width - 50), 2, (uint16_t)(lcddev.width - 28), 18, colorTemp);
      }
      else if (tp_dev.x > lcddev.width - 50 && tp_dev.x < lcddev.width - 28 && tp_dev.y < 20)
      {
        /* the colour box: the next pen colour */
        lcd_fill((uint16_t)(lcddev.width - 50), 2, (uint16_t)(lcddev.width - 28), 18, ColorTab[j % 5]);
        // j steps through the table and wraps after five picks. Holding the pen on the box
        // advances one colour per pass.
        POINT_COLOR = ColorTab[j % 5];
        j++;
        colorTemp = POINT_COLOR;
        HAL_Delay(10);
      }
      else
      {
        tp_draw_big_point(tp_dev.x, tp_dev.y, POINT_COLOR);
      }
    }
    // The test sees i before the increment, so it first succeeds at 16, on the seventeenth pass.
    if (i++ > 15)
    {
      break;
    }
  }
  // Masks interrupts and faults other than NMI, so no handler runs before the reset takes effect.
  __set_FAULTMASK(1);
  NVIC_SystemReset();
}
