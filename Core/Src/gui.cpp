/* Graphics and text on top of the panel driver. */
#include "gui.h"

#include <string.h>

#include "font.h"
#include "lcd.h"

/* Resets the write window to the whole panel, as every block writer does when it ends. */
static void gui_reset_window(void)
{
  lcd_setwindows(0, 0, (uint16_t)(lcddev.width - 1), (uint16_t)(lcddev.height - 1));
}

/* ---- lines, rectangles and fills ------------------------------------------------------ */

void gui_drawpoint(uint16_t x, uint16_t y, uint16_t color)
{
  lcd_setcursor(x, y);
  lcd_writedata_16bit(color);
}

void lcd_fill(uint16_t sx, uint16_t sy, uint16_t ex, uint16_t ey, uint16_t color)
{
  /* Reversed corners would wrap the extents and stream billions of words: draw nothing. */
  if (ex < sx || ey < sy)
  {
    gui_reset_window();
    return;
  }
  const uint16_t width = (uint16_t)(ex - sx + 1);
  const uint16_t height = (uint16_t)(ey - sy + 1);
  lcd_setwindows(sx, sy, ex, ey);
  for (uint16_t i = 0; i < height; i++)
  {
    for (uint16_t j = 0; j < width; j++)
    {
      lcd_writedata_16bit(color);
    }
  }
  gui_reset_window();
}

/* Error-accumulating stepper along the longer axis; the strict tests make the first step
   stay put (the start pixel is plotted twice) and put the short-axis steps at the end of
   each run. */
void lcd_drawline(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2)
{
  int32_t xerr = 0, yerr = 0;
  int32_t delta_x = (int32_t)x2 - x1;
  int32_t delta_y = (int32_t)y2 - y1;
  int32_t uRow = x1;
  int32_t uCol = y1;
  int32_t incx, incy, distance;

  if (delta_x > 0)
    incx = 1;
  else if (delta_x == 0)
    incx = 0;
  else
  {
    incx = -1;
    delta_x = -delta_x;
  }
  if (delta_y > 0)
    incy = 1;
  else if (delta_y == 0)
    incy = 0;
  else
  {
    incy = -1;
    delta_y = -delta_y;
  }
  distance = delta_x > delta_y ? delta_x : delta_y;

  for (uint16_t t = 0; t <= distance + 1; t++)
  {
    lcd_drawpoint((uint16_t)uRow, (uint16_t)uCol);
    xerr += delta_x;
    yerr += delta_y;
    if (xerr > distance)
    {
      xerr -= distance;
      uRow += incx;
    }
    if (yerr > distance)
    {
      yerr -= distance;
      uCol += incy;
    }
  }
}

void lcd_drawrectangle(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2)
{
  lcd_drawline(x1, y1, x2, y1);
  lcd_drawline(x1, y1, x1, y2);
  lcd_drawline(x1, y2, x2, y2);
  lcd_drawline(x2, y1, x2, y2);
}

void lcd_drawfillrectangle(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2)
{
  lcd_fill(x1, y1, x2, y2, POINT_COLOR);
}

/* ---- circles and triangles ------------------------------------------------------------ */

static void _draw_circle_8(int xc, int yc, int x, int y, uint16_t c)
{
  gui_drawpoint((uint16_t)(xc + x), (uint16_t)(yc + y), c);
  gui_drawpoint((uint16_t)(xc - x), (uint16_t)(yc + y), c);
  gui_drawpoint((uint16_t)(xc + x), (uint16_t)(yc - y), c);
  gui_drawpoint((uint16_t)(xc - x), (uint16_t)(yc - y), c);
  gui_drawpoint((uint16_t)(xc + y), (uint16_t)(yc + x), c);
  gui_drawpoint((uint16_t)(xc - y), (uint16_t)(yc + x), c);
  gui_drawpoint((uint16_t)(xc + y), (uint16_t)(yc - x), c);
  gui_drawpoint((uint16_t)(xc - y), (uint16_t)(yc - x), c);
}

/* Integer midpoint circle; a filled disc plots every point of each octant column from the
   diagonal out to the rim. */
void gui_circle(int xc, int yc, uint16_t c, int r, int fill)
{
  int x = 0, y = r;
  int d = 3 - 2 * r;
  while (x <= y)
  {
    if (fill)
    {
      for (int yi = x; yi <= y; yi++)
      {
        _draw_circle_8(xc, yc, x, yi, c);
      }
    }
    else
    {
      _draw_circle_8(xc, yc, x, y, c);
    }
    if (d < 0)
    {
      d = d + 4 * x + 6;
    }
    else
    {
      d = d + 4 * (x - y) + 10;
      y--;
    }
    x++;
  }
}

void draw_triangel(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2)
{
  lcd_drawline(x0, y0, x1, y1);
  lcd_drawline(x1, y1, x2, y2);
  lcd_drawline(x2, y2, x0, y0);
}

static void _swap(uint16_t *a, uint16_t *b)
{
  uint16_t tmp = *a;
  *a = *b;
  *b = tmp;
}

/* Scan-line fill: one span per row, the upper part down to the middle corner, then the
   lower part; integer divisions truncate toward zero. */
void fill_triangel(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2)
{
  uint16_t a, b;
  int y, last;

  if (y0 > y1)
  {
    _swap(&y0, &y1);
    _swap(&x0, &x1);
  }
  if (y1 > y2)
  {
    _swap(&y2, &y1);
    _swap(&x2, &x1);
  }
  if (y0 > y1)
  {
    _swap(&y0, &y1);
    _swap(&x0, &x1);
  }
  if (y0 == y2)
  {
    a = b = x0;
    if (x1 < a)
      a = x1;
    else if (x1 > b)
      b = x1;
    if (x2 < a)
      a = x2;
    else if (x2 > b)
      b = x2;
    lcd_fill(a, y0, b, y0, POINT_COLOR);
    return;
  }
  const int dx01 = x1 - x0, dy01 = y1 - y0, dx02 = x2 - x0, dy02 = y2 - y0, dx12 = x2 - x1, dy12 = y2 - y1;
  int32_t sa = 0, sb = 0;

  last = (y1 == y2) ? y1 : y1 - 1;
  for (y = y0; y <= last; y++)
  {
    a = (uint16_t)(x0 + sa / dy01);
    b = (uint16_t)(x0 + sb / dy02);
    sa += dx01;
    sb += dx02;
    if (a > b)
      _swap(&a, &b);
    lcd_fill(a, (uint16_t)y, b, (uint16_t)y, POINT_COLOR);
  }
  sa = dx12 * (y - y1);
  sb = dx02 * (y - y0);
  for (; y <= y2; y++)
  {
    a = (uint16_t)(x1 + sa / dy12);
    b = (uint16_t)(x0 + sb / dy02);
    sa += dx12;
    sb += dx02;
    if (a > b)
      _swap(&a, &b);
    lcd_fill(a, (uint16_t)y, b, (uint16_t)y, POINT_COLOR);
  }
}

/* ---- ASCII text ----------------------------------------------------------------------- */

/* Drawn for codes the tables hold no glyph for, so that nothing is read past them. */
static const unsigned char blank_glyph[16] = {0};

void lcd_showchar(uint16_t x, uint16_t y, uint16_t fc, uint16_t bc, uint8_t num, uint8_t size, uint8_t mode)
{
  const uint16_t colortemp = POINT_COLOR;
  const uint8_t index = (uint8_t)(num - ' ');
  const unsigned char *glyph;
  uint8_t rows;
  if (size == 12)
  {
    glyph = index < ASC2_GLYPHS ? asc2_1206[index] : blank_glyph;
    rows = 12;
  }
  else
  {
    glyph = index < ASC2_GLYPHS ? asc2_1608[index] : blank_glyph;
    rows = 16;
  }

  if (!mode)
  {
    lcd_setwindows(x, y, (uint16_t)(x + size / 2 - 1), (uint16_t)(y + size - 1));
    for (uint8_t pos = 0; pos < size; pos++)
    {
      uint8_t temp = pos < rows ? glyph[pos] : 0; /* no rows below the glyph's own */
      for (uint8_t t = 0; t < size / 2; t++)
      {
        lcd_writedata_16bit((temp & 0x01) ? fc : bc);
        temp >>= 1;
      }
    }
  }
  else
  {
    for (uint8_t pos = 0; pos < size; pos++)
    {
      uint8_t temp = pos < rows ? glyph[pos] : 0;
      for (uint8_t t = 0; t < size / 2; t++)
      {
        POINT_COLOR = fc;
        if (temp & 0x01)
        {
          lcd_drawpoint((uint16_t)(x + t), (uint16_t)(y + pos));
        }
        temp >>= 1;
      }
    }
  }
  POINT_COLOR = colortemp;
  gui_reset_window();
}

void lcd_showstring(uint16_t x, uint16_t y, uint8_t size, uint8_t *p, uint8_t mode)
{
  while ((*p <= '~') && (*p >= ' '))
  {
    if ((int)x > (int)lcddev.width - 1 || (int)y > (int)lcddev.height - 1)
    {
      return;
    }
    lcd_showchar(x, y, POINT_COLOR, BACK_COLOR, *p, size, mode);
    x = (uint16_t)(x + size / 2);
    p++;
  }
}

uint32_t mypow(uint8_t m, uint8_t n)
{
  uint32_t result = 1;
  while (n--)
  {
    result *= m;
  }
  return result;
}

void lcd_shownum(uint16_t x, uint16_t y, uint32_t num, uint8_t len, uint8_t size)
{
  uint8_t enshow = 0;
  for (uint8_t t = 0; t < len; t++)
  {
    const uint8_t temp = (uint8_t)((num / mypow(10, (uint8_t)(len - t - 1))) % 10);
    uint8_t ch;
    if (enshow == 0 && t < (len - 1))
    {
      if (temp == 0)
      {
        ch = ' ';
      }
      else
      {
        enshow = 1;
        ch = (uint8_t)(temp + '0');
      }
    }
    else
    {
      ch = (uint8_t)(temp + '0');
    }
    lcd_showchar((uint16_t)(x + (size / 2) * t), y, POINT_COLOR, BACK_COLOR, ch, size, 0);
  }
}

/* ---- GB2312 text ---------------------------------------------------------------------- */

/* One glyph of a `size` x `size` cell, rows top first, each row size/8 bytes, most
   significant bit leftmost. */
static void gui_drawglyph(uint16_t x, uint16_t y, uint16_t fc, uint16_t bc, const char *msk, uint8_t size,
                          uint8_t mode)
{
  const uint16_t x0 = x;
  const uint16_t bytes = (uint16_t)(size * size / 8);
  if (!mode)
  {
    lcd_setwindows(x, y, (uint16_t)(x + size - 1), (uint16_t)(y + size - 1));
  }
  for (uint16_t i = 0; i < bytes; i++)
  {
    const uint8_t bits = (uint8_t)msk[i];
    for (uint8_t j = 0; j < 8; j++)
    {
      const uint8_t set = bits & (0x80 >> j);
      if (!mode)
      {
        lcd_writedata_16bit(set ? fc : bc);
      }
      else
      {
        POINT_COLOR = fc;
        if (set)
        {
          lcd_drawpoint(x, y);
        }
        x++;
        if ((x - x0) == size)
        {
          x = x0;
          y++;
        }
      }
    }
  }
}

/* Each drawer scans its whole table (no early stop) and ends with the full-panel window. */
void gui_drawfont16(uint16_t x, uint16_t y, uint16_t fc, uint16_t bc, uint8_t *s, uint8_t mode)
{
  for (uint16_t k = 0; k < TFONT16_RECORDS; k++)
  {
    if (tfont16[k].Index[0] == s[0] && tfont16[k].Index[1] == s[1])
    {
      gui_drawglyph(x, y, fc, bc, tfont16[k].Msk, 16, mode);
    }
  }
  gui_reset_window();
}

void gui_drawfont24(uint16_t x, uint16_t y, uint16_t fc, uint16_t bc, uint8_t *s, uint8_t mode)
{
  for (uint16_t k = 0; k < TFONT24_RECORDS; k++)
  {
    if (tfont24[k].Index[0] == s[0] && tfont24[k].Index[1] == s[1])
    {
      gui_drawglyph(x, y, fc, bc, tfont24[k].Msk, 24, mode);
    }
  }
  gui_reset_window();
}

void gui_drawfont32(uint16_t x, uint16_t y, uint16_t fc, uint16_t bc, uint8_t *s, uint8_t mode)
{
  for (uint16_t k = 0; k < TFONT32_RECORDS; k++)
  {
    if (tfont32[k].Index[0] == s[0] && tfont32[k].Index[1] == s[1])
    {
      gui_drawglyph(x, y, fc, bc, tfont32[k].Msk, 32, mode);
    }
  }
  gui_reset_window();
}

void show_str(uint16_t x, uint16_t y, uint16_t fc, uint16_t bc, uint8_t *str, uint8_t size, uint8_t mode)
{
  const uint16_t x0 = x;
  while (*str != 0)
  {
    if ((int)x > (int)lcddev.width - size / 2 || (int)y > (int)lcddev.height - size)
    {
      return;
    }
    if (*str > 0x80)
    {
      if ((int)x > (int)lcddev.width - size)
      {
        return;
      }
      if (str[1] == 0)
      {
        return; /* a lead byte without its second byte ends the string */
      }
      if (size == 32)
        gui_drawfont32(x, y, fc, bc, str, mode);
      else if (size == 24)
        gui_drawfont24(x, y, fc, bc, str, mode);
      else
        gui_drawfont16(x, y, fc, bc, str, mode);
      str += 2;
      x = (uint16_t)(x + size);
    }
    else if (*str == 0x0D)
    {
      y = (uint16_t)(y + size);
      x = x0;
      if (str[1] == 0)
      {
        return; /* nothing after the carriage return to pass over */
      }
      str += 2; /* the byte after it (a line feed) is passed over */
    }
    else
    {
      if (size > 16)
      {
        lcd_showchar(x, y, fc, bc, *str, 16, mode);
        x = (uint16_t)(x + 8);
      }
      else
      {
        lcd_showchar(x, y, fc, bc, *str, size, mode);
        x = (uint16_t)(x + size / 2);
      }
      str++;
    }
  }
}

/* Centred on the panel from the byte length: 8 pixels a byte, exact at size 16. */
void gui_strcenter(uint16_t x, uint16_t y, uint16_t fc, uint16_t bc, uint8_t *str, uint8_t size, uint8_t mode)
{
  (void)x;
  const uint16_t len = (uint16_t)strlen((const char *)str);
  const uint16_t x1 = (uint16_t)(((int)lcddev.width - 8 * (int)len) / 2);
  show_str(x1, y, fc, bc, str, size, mode);
}

/* ---- pictures ------------------------------------------------------------------------- */

void gui_drawbmp16(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const unsigned char *p)
{
  lcd_setwindows(x, y, (uint16_t)(x + w - 1), (uint16_t)(y + h - 1));
  for (int i = 0; i < (int)w * (int)h; i++)
  {
    const unsigned char picL = p[i * 2];
    const unsigned char picH = p[i * 2 + 1];
    lcd_writedata_16bit((uint16_t)((picH << 8) | picL));
  }
  gui_reset_window();
}
