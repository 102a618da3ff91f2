/* Touch input: the controller link, filtering, scanning and the four-point calibration. */
#include "touch.h"

#include <math.h>
#include <stdlib.h>

#include "gui.h"
#include "lcd.h"
#include "tim.h"

uint8_t CMD_RDX = 0xD0; /* X plate, 12 bits, differential, powered down between conversions */
uint8_t CMD_RDY = 0x90; /* Y plate, the same */

_m_tp_dev tp_dev = {tp_init, tp_scan, tp_adjust, 0, 0, 0, 0, 0, 0.0f, 0.0f, 0, 0, 0};

/* ---- link and sampling ---------------------------------------------------------------- */

void tp_write_byte(uint8_t num)
{
  for (uint8_t count = 0; count < 8; count++)
  {
    if (num & 0x80)
      TDIN_H();
    else
      TDIN_L();
    num = (uint8_t)(num << 1);
    TCLK_L();
    TCLK_H(); /* the controller takes the bit on this rising edge */
  }
}

uint16_t tp_read_ad(uint8_t CMD)
{
  uint16_t Num = 0;
  TCLK_L();
  TDIN_L();
  TCS_L();
  tp_write_byte(CMD);
  delay_us(6); /* conversion time */
  TCLK_L();
  delay_us(1);
  TCLK_H(); /* one clock ahead of the data */
  TCLK_L();
  for (uint8_t count = 0; count < 16; count++)
  {
    Num = (uint16_t)(Num << 1);
    TCLK_L();
    TCLK_H();
    if (DOUT)
      Num++;
  }
  Num >>= 4; /* the twelve result bits came first */
  TCS_H();
  return Num;
}

/* The mean of the middle READ_TIMES - 2 LOST_VAL of READ_TIMES conversions. */
uint16_t tp_read_xoy(uint8_t xy)
{
  uint16_t buf[READ_TIMES];
  uint16_t sum = 0;
  for (uint16_t i = 0; i < READ_TIMES; i++)
    buf[i] = tp_read_ad(xy);
  for (uint16_t i = 0; i < READ_TIMES - 1; i++)
  {
    for (uint16_t j = i + 1; j < READ_TIMES; j++)
    {
      if (buf[i] > buf[j])
      {
        const uint16_t temp = buf[i];
        buf[i] = buf[j];
        buf[j] = temp;
      }
    }
  }
  for (uint16_t i = LOST_VAL; i < READ_TIMES - LOST_VAL; i++)
    sum = (uint16_t)(sum + buf[i]);
  return (uint16_t)(sum / (READ_TIMES - 2 * LOST_VAL));
}

uint8_t tp_read_xy(uint16_t *x, uint16_t *y)
{
  const uint16_t xtemp = tp_read_xoy(CMD_RDX);
  const uint16_t ytemp = tp_read_xoy(CMD_RDY);
  *x = xtemp;
  *y = ytemp;
  return 1;
}

/* Two readings, accepted when they agree within ERR_RANGE - 1 on both axes. */
uint8_t tp_read_xy2(uint16_t *x, uint16_t *y)
{
  uint16_t x1, y1, x2, y2;
  uint8_t flag = tp_read_xy(&x1, &y1);
  if (flag == 0)
    return 0;
  flag = tp_read_xy(&x2, &y2);
  if (flag == 0)
    return 0;
  if (((x2 <= x1 && x1 < x2 + ERR_RANGE) || (x1 <= x2 && x2 < x1 + ERR_RANGE)) &&
      ((y2 <= y1 && y1 < y2 + ERR_RANGE) || (y1 <= y2 && y2 < y1 + ERR_RANGE)))
  {
    *x = (uint16_t)((x1 + x2) >> 1);
    *y = (uint16_t)((y1 + y2) >> 1);
    return 1;
  }
  return 0;
}

/* ---- scanning ------------------------------------------------------------------------- */

/* factor x raw + offset in single precision (two roundings), stored as a panel coordinate.
   A sum below zero (a touch just off the left or top edge) is stored as 0 and one beyond
   16 bits as 0xFFFF, so that neither lands on the panel at a wrong place. */
static uint16_t tp_to_panel(float fac, uint16_t raw, short off)
{
  const float product = fac * (float)raw;
  const float sum = product + (float)off;
  if (!(sum >= 0.0f))
    return 0;
  if (sum >= 65536.0f)
    return 0xFFFF;
  return (uint16_t)(uint32_t)sum;
}

uint8_t tp_scan(uint8_t tp)
{
  if (PEN == 0)
  {
    if (tp)
    {
      tp_read_xy2(&tp_dev.x, &tp_dev.y);
    }
    else if (tp_read_xy2(&tp_dev.x, &tp_dev.y))
    {
      tp_dev.x = tp_to_panel(tp_dev.xfac, tp_dev.x, tp_dev.xoff);
      tp_dev.y = tp_to_panel(tp_dev.yfac, tp_dev.y, tp_dev.yoff);
    }
    if ((tp_dev.sta & TP_PRES_DOWN) == 0)
    {
      tp_dev.sta = TP_PRES_DOWN | TP_CATH_PRES;
      tp_dev.x0 = tp_dev.x;
      tp_dev.y0 = tp_dev.y;
    }
  }
  else
  {
    if (tp_dev.sta & TP_PRES_DOWN)
    {
      tp_dev.sta &= (uint8_t)~TP_PRES_DOWN;
    }
    else
    {
      tp_dev.x0 = 0;
      tp_dev.y0 = 0;
      tp_dev.x = 0xFFFF;
      tp_dev.y = 0xFFFF;
    }
  }
  return tp_dev.sta & TP_PRES_DOWN;
}

uint8_t tp_init(void)
{
  tp_read_xy(&tp_dev.x, &tp_dev.y);
  lcd_clear(WHITE);
  tp_adjust();
  return 1;
}

/* ---- calibration marks ---------------------------------------------------------------- */

void tp_drow_touch_point(uint16_t x, uint16_t y, uint16_t color)
{
  POINT_COLOR = color;
  lcd_drawline((uint16_t)(x - 12), y, (uint16_t)(x + 13), y);
  lcd_drawline(x, (uint16_t)(y - 12), x, (uint16_t)(y + 13));
  lcd_drawpoint((uint16_t)(x + 1), (uint16_t)(y + 1));
  lcd_drawpoint((uint16_t)(x - 1), (uint16_t)(y + 1));
  lcd_drawpoint((uint16_t)(x + 1), (uint16_t)(y - 1));
  lcd_drawpoint((uint16_t)(x - 1), (uint16_t)(y - 1));
  gui_circle(x, y, POINT_COLOR, 6, 0);
}

/* A 2 x 2 dot; at the last column or row only the pixels on the panel are plotted. */
void tp_draw_big_point(uint16_t x, uint16_t y, uint16_t color)
{
  const uint8_t right = (uint16_t)(x + 1) < lcddev.width;
  const uint8_t below = (uint16_t)(y + 1) < lcddev.height;
  POINT_COLOR = color;
  lcd_drawpoint(x, y);
  if (right)
    lcd_drawpoint((uint16_t)(x + 1), y);
  if (below)
    lcd_drawpoint(x, (uint16_t)(y + 1));
  if (right && below)
    lcd_drawpoint((uint16_t)(x + 1), (uint16_t)(y + 1));
}

void tp_adj_info_show(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                      uint16_t x3, uint16_t y3, uint16_t fac)
{
  POINT_COLOR = RED;
  lcd_showstring(40, 140, 16, (uint8_t *)"x1:", 1);
  lcd_showstring(120, 140, 16, (uint8_t *)"y1:", 1);
  lcd_showstring(40, 160, 16, (uint8_t *)"x2:", 1);
  lcd_showstring(120, 160, 16, (uint8_t *)"y2:", 1);
  lcd_showstring(40, 180, 16, (uint8_t *)"x3:", 1);
  lcd_showstring(120, 180, 16, (uint8_t *)"y3:", 1);
  lcd_showstring(40, 200, 16, (uint8_t *)"x4:", 1);
  lcd_showstring(120, 200, 16, (uint8_t *)"y4:", 1);
  lcd_showstring(40, 220, 16, (uint8_t *)"fac is:", 1);
  lcd_shownum(64, 140, x0, 4, 16);
  lcd_shownum(144, 140, y0, 4, 16);
  lcd_shownum(64, 160, x1, 4, 16);
  lcd_shownum(144, 160, y1, 4, 16);
  lcd_shownum(64, 180, x2, 4, 16);
  lcd_shownum(144, 180, y2, 4, 16);
  lcd_shownum(64, 200, x3, 4, 16);
  lcd_shownum(144, 200, y3, 4, 16);
  lcd_shownum(96, 220, fac, 3, 16);
}

/* ---- calibration ---------------------------------------------------------------------- */

/* Distance of two raw points: the root of the summed squares (32-bit, wrapping) taken in
   double precision, truncated to 16 bits. */
static uint16_t tp_distance(const uint16_t *a, const uint16_t *b)
{
  uint32_t tem1 = (uint32_t)abs((int)a[0] - (int)b[0]);
  uint32_t tem2 = (uint32_t)abs((int)a[1] - (int)b[1]);
  tem1 *= tem1;
  tem2 *= tem2;
  return (uint16_t)(uint32_t)sqrt((double)(tem1 + tem2));
}

/* The range ends come from the board (TP_RATIO_LOW, TP_RATIO_HIGH): one board compares in
   single precision, the other widens the ratio to double. Written so that a ratio that is
   not a number fails too. */
static uint8_t tp_ratio_ok(float fac) { return fac >= TP_RATIO_LOW && fac <= TP_RATIO_HIGH; }

/* A float to the 16 bits of a signed integer, truncated toward zero; out of the 32-bit
   range it saturates as the FPU does (not a number gives 0). */
static short tp_float_to_short(float v)
{
  if (!(v == v))
    return 0;
  if (v >= 2147483647.0f)
    return (short)(int32_t)0x7FFFFFFF;
  if (v <= -2147483648.0f)
    return (short)(int32_t)0x80000000;
  return (short)(int32_t)v;
}

/* A failing ratio in percent, for the display; an infinite or undefined one shows 0. */
static uint16_t tp_percent(float fac)
{
  const float percent = fac * 100.0f;
  if (!(percent >= 0.0f && percent < 4294967296.0f))
    return 0;
  return (uint16_t)(uint32_t)percent;
}

static const uint8_t *const tp_instructions[5] = {
    (const uint8_t *)"Please use the stylus click",
    (const uint8_t *)"the cross on the screen.",
    (const uint8_t *)"The cross will always move",
    (const uint8_t *)"until the screen adjustment",
    (const uint8_t *)"is completed.",
};

void tp_adjust(void)
{
  uint16_t pos_temp[4][2];
  uint8_t cnt = 0;
  uint16_t d1, d2;
  float fac;
  uint16_t outtime = 0;

  BACK_COLOR = WHITE;
  lcd_clear(WHITE);
  lcd_clear(WHITE);
  POINT_COLOR = BLACK;
  for (uint8_t line = 0; line < 5; line++)
    lcd_showstring(10, (uint16_t)(40 + 16 * line), 16, (uint8_t *)tp_instructions[line], 1);
  tp_drow_touch_point(20, 20, RED);
  tp_dev.sta = 0;
  tp_dev.xfac = 0;

  while (1)
  {
    tp_dev.scan(1);
    if ((tp_dev.sta >> 6) == 1) /* a press has ended and is not collected yet */
    {
      tp_dev.sta &= (uint8_t)~TP_CATH_PRES;
      pos_temp[cnt][0] = tp_dev.x;
      pos_temp[cnt][1] = tp_dev.y;
      cnt++;
      outtime = 0;
      switch (cnt)
      {
      case 1:
        tp_drow_touch_point(20, 20, WHITE);
        tp_drow_touch_point((uint16_t)(lcddev.width - 20), 20, RED);
        break;
      case 2:
        tp_drow_touch_point((uint16_t)(lcddev.width - 20), 20, WHITE);
        tp_drow_touch_point(20, (uint16_t)(lcddev.height - 20), RED);
        break;
      case 3:
        tp_drow_touch_point(20, (uint16_t)(lcddev.height - 20), WHITE);
        tp_drow_touch_point((uint16_t)(lcddev.width - 20), (uint16_t)(lcddev.height - 20), RED);
        break;
      case 4:
      {
        /* Opposite edges and diagonals must match within the ratio range. */
        static const uint8_t pairs[3][4] = {{0, 1, 2, 3}, {0, 2, 1, 3}, {1, 2, 0, 3}};
        uint8_t failed = 0;
        for (uint8_t check = 0; check < 3 && !failed; check++)
        {
          d1 = tp_distance(pos_temp[pairs[check][0]], pos_temp[pairs[check][1]]);
          d2 = tp_distance(pos_temp[pairs[check][2]], pos_temp[pairs[check][3]]);
          fac = (float)d1 / (float)d2;
          failed = !tp_ratio_ok(fac) || (check == 0 && (d1 == 0 || d2 == 0));
        }
        if (failed)
        {
          cnt = 0;
          tp_drow_touch_point((uint16_t)(lcddev.width - 20), (uint16_t)(lcddev.height - 20), WHITE);
          tp_drow_touch_point(20, 20, RED);
          tp_adj_info_show(pos_temp[0][0], pos_temp[0][1], pos_temp[1][0], pos_temp[1][1], pos_temp[2][0],
                           pos_temp[2][1], pos_temp[3][0], pos_temp[3][1], tp_percent(fac));
          continue;
        }
        /* The mapping: x from targets 1 and 2, y from targets 1 and 3. */
        tp_dev.xfac = (float)(lcddev.width - 40) / (float)((int)pos_temp[1][0] - (int)pos_temp[0][0]);
        tp_dev.xoff = tp_float_to_short(
            ((float)lcddev.width - tp_dev.xfac * (float)((int)pos_temp[1][0] + (int)pos_temp[0][0])) / 2);
        tp_dev.yfac = (float)(lcddev.height - 40) / (float)((int)pos_temp[2][1] - (int)pos_temp[0][1]);
        tp_dev.yoff = tp_float_to_short(
            ((float)lcddev.height - tp_dev.yfac * (float)((int)pos_temp[2][1] + (int)pos_temp[0][1])) / 2);
        /* A factor of 3 or more (or an infinite one) means the layer's axes are crossed
           with the panel's: exchange the command bytes and start again. */
        if (!(fabsf(tp_dev.xfac) < 3.0f && fabsf(tp_dev.yfac) < 3.0f))
        {
          cnt = 0;
          tp_drow_touch_point((uint16_t)(lcddev.width - 20), (uint16_t)(lcddev.height - 20), WHITE);
          tp_drow_touch_point(20, 20, RED);
          lcd_showstring(40, 26, 16, (uint8_t *)"TP Need readjust!", 1);
          tp_dev.touchtype = !tp_dev.touchtype;
          if (tp_dev.touchtype)
          {
            CMD_RDX = 0x90;
            CMD_RDY = 0xD0;
          }
          else
          {
            CMD_RDX = 0xD0;
            CMD_RDY = 0x90;
          }
          continue;
        }
        POINT_COLOR = BLUE;
        lcd_clear(WHITE);
        lcd_showstring(35, 110, 16, (uint8_t *)"Touch Screen Adjust OK!", 1);
        HAL_Delay(1000);
        lcd_clear(WHITE);
        return;
      }
      }
    }
    HAL_Delay(10);
    outtime++;
    if (outtime > 1000)
    {
      return; /* nobody touched: give up after about 10 s */
    }
  }
}
