/* Panel driver for the NT35510 on the 16-bit bus. */
#include "lcd.h"

#include <stdio.h>

#include "tim.h"

_lcd_dev lcddev;
uint16_t POINT_COLOR = 0x0000;
uint16_t BACK_COLOR = 0xFFFF;

/* Single bus accesses, expanded in place. */
static inline void lcd_wr_reg(uint16_t data) { LCD->LCD_REG = data; }
static inline void lcd_wr_data(uint16_t data) { LCD->LCD_RAM = data; }
static inline uint16_t lcd_rd_data(void) { return lcd_read(); }

/* ---- start-up table ------------------------------------------------------------------
   Each row: the first register address and the bytes for it and the following addresses
   (parameter index one higher each). Written verbatim, one (address, byte) pair a byte. */

typedef struct
{
  uint16_t first;
  uint8_t count;
  const uint8_t *bytes;
} lcd_init_row;

/* One gamma curve, 26 rising 10-bit points sent high byte first; the same for all six
   banks (red, green, blue, each for both polarities). */
static const uint8_t gamma_curve[52] = {0x00, 0x37, 0x00, 0x52, 0x00, 0x7B, 0x00, 0x99, 0x00, 0xB1, 0x00,
                                        0xD2, 0x00, 0xF6, 0x01, 0x27, 0x01, 0x4E, 0x01, 0x8C, 0x01, 0xBE,
                                        0x02, 0x0B, 0x02, 0x48, 0x02, 0x4A, 0x02, 0x7E, 0x02, 0xBC, 0x02,
                                        0xE1, 0x03, 0x10, 0x03, 0x31, 0x03, 0x5A, 0x03, 0x73, 0x03, 0x94,
                                        0x03, 0x9F, 0x03, 0xB3, 0x03, 0xB9, 0x03, 0xC1};

static const uint8_t page1_select[] = {0x55, 0xAA, 0x52, 0x08, 0x01};
static const uint8_t avdd[] = {0x0D, 0x0D, 0x0D};       /* B000 */
static const uint8_t avdd_ratio[] = {0x34, 0x34, 0x34}; /* B600 */
static const uint8_t avee[] = {0x0D, 0x0D, 0x0D};       /* B100 */
static const uint8_t avee_ratio[] = {0x24, 0x24, 0x24}; /* B700 */
static const uint8_t vcl[] = {0x00};                    /* B200 */
static const uint8_t vcl_ratio[] = {0x24, 0x24, 0x24};  /* B800 */
static const uint8_t vgh[] = {0x05, 0x05, 0x05};        /* B300 */
static const uint8_t vgh_ratio[] = {0x24, 0x24, 0x24};  /* B900 */
static const uint8_t vgl_ratio[] = {0x34, 0x34, 0x34};  /* BA00 */
static const uint8_t vgl_reg[] = {0x0B, 0x0B, 0x0B};    /* B500 */
static const uint8_t vgmp[] = {0x00, 0xA3, 0x00};       /* BC00 */
static const uint8_t vgmn[] = {0x00, 0xA3, 0x00};       /* BD00 */
static const uint8_t vcom[] = {0x00, 0x63};             /* BE00 */

static const uint8_t page0_select[] = {0x55, 0xAA, 0x52, 0x08, 0x00};
static const uint8_t display_option[] = {0x08, 0x05, 0x02, 0x05, 0x02}; /* B000 */
static const uint8_t source_hold[] = {0x08};                            /* B600 */
static const uint8_t b5_setting[] = {0x50};                             /* B500 */
static const uint8_t gate_eq[] = {0x00, 0x00};                          /* B700 */
static const uint8_t source_eq[] = {0x01, 0x05, 0x05, 0x05};            /* B800 */
static const uint8_t inversion[] = {0x00, 0x00, 0x00};                  /* BC00 */
static const uint8_t cc_setting[] = {0x03, 0x00, 0x00};                 /* CC00 */
static const uint8_t display_timing[] = {0x01, 0x84, 0x07, 0x31, 0x00}; /* BD00 */
static const uint8_t ba_setting[] = {0x01};                             /* BA00 */
static const uint8_t ff_setting[] = {0xAA, 0x55, 0x25, 0x01};           /* FF00 */

static const uint8_t tearing_vblank[] = {0x00}; /* 3500: tearing output, blanking only */
static const uint8_t address_normal[] = {0x00}; /* 3600: rewritten by lcd_direction */
static const uint8_t pixel_rgb565[] = {0x55};   /* 3A00: 16 bits per pixel */

#define LCD_ROW(first, bytes)                                                                                \
  {                                                                                                          \
    (first), (uint8_t)sizeof(bytes), (bytes)                                                                 \
  }

static const lcd_init_row lcd_init_table[] = {
    /* page 1: power supplies, then the gamma banks */
    LCD_ROW(0xF000, page1_select),
    LCD_ROW(0xB600, avdd_ratio),
    LCD_ROW(0xB000, avdd),
    LCD_ROW(0xB700, avee_ratio),
    LCD_ROW(0xB100, avee),
    LCD_ROW(0xB800, vcl_ratio),
    LCD_ROW(0xB200, vcl),
    LCD_ROW(0xB900, vgh_ratio),
    LCD_ROW(0xB300, vgh),
    LCD_ROW(0xBA00, vgl_ratio),
    LCD_ROW(0xB500, vgl_reg),
    LCD_ROW(0xBC00, vgmp),
    LCD_ROW(0xBD00, vgmn),
    LCD_ROW(0xBE00, vcom),
    LCD_ROW(0xD100, gamma_curve),
    LCD_ROW(0xD200, gamma_curve),
    LCD_ROW(0xD300, gamma_curve),
    LCD_ROW(0xD400, gamma_curve),
    LCD_ROW(0xD500, gamma_curve),
    LCD_ROW(0xD600, gamma_curve),
    /* page 0: display control */
    LCD_ROW(0xF000, page0_select),
    LCD_ROW(0xB000, display_option),
    LCD_ROW(0xB600, source_hold),
    LCD_ROW(0xB500, b5_setting),
    LCD_ROW(0xB700, gate_eq),
    LCD_ROW(0xB800, source_eq),
    LCD_ROW(0xBC00, inversion),
    LCD_ROW(0xCC00, cc_setting),
    LCD_ROW(0xBD00, display_timing),
    LCD_ROW(0xBA00, ba_setting),
    LCD_ROW(0xFF00, ff_setting),
    /* standard display commands */
    LCD_ROW(0x3500, tearing_vblank),
    LCD_ROW(0x3600, address_normal),
    LCD_ROW(0x3A00, pixel_rgb565),
};

/* ---- bus operations ------------------------------------------------------------------ */

void lcd_writereg(uint16_t lcd_reg, uint16_t lcd_regvalue)
{
  lcd_wr_reg(lcd_reg);
  lcd_wr_data(lcd_regvalue);
}

void lcd_writeram_prepare(void) { lcd_wr_reg(lcddev.wramcmd); }

void lcd_readram_prepare(void) { lcd_wr_reg(lcddev.rramcmd); }

void lcd_writedata_16bit(uint16_t data) { lcd_wr_data(data); }

void lcd_setwindows(uint16_t xstar, uint16_t ystar, uint16_t xend, uint16_t yend)
{
  lcd_wr_reg(lcddev.setxcmd);
  lcd_wr_data(xstar >> 8);
  lcd_wr_reg(lcddev.setxcmd + 1);
  lcd_wr_data(xstar & 0xFF);
  lcd_wr_reg(lcddev.setxcmd + 2);
  lcd_wr_data(xend >> 8);
  lcd_wr_reg(lcddev.setxcmd + 3);
  lcd_wr_data(xend & 0xFF);
  lcd_wr_reg(lcddev.setycmd);
  lcd_wr_data(ystar >> 8);
  lcd_wr_reg(lcddev.setycmd + 1);
  lcd_wr_data(ystar & 0xFF);
  lcd_wr_reg(lcddev.setycmd + 2);
  lcd_wr_data(yend >> 8);
  lcd_wr_reg(lcddev.setycmd + 3);
  lcd_wr_data(yend & 0xFF);
  lcd_writeram_prepare();
}

void lcd_setcursor(uint16_t xpos, uint16_t ypos) { lcd_setwindows(xpos, ypos, xpos, ypos); }

void lcd_drawpoint(uint16_t x, uint16_t y)
{
  lcd_setcursor(x, y);
  lcd_wr_data(POINT_COLOR);
}

void lcd_clear(uint16_t color)
{
  const uint16_t w = lcddev.width;
  const uint16_t h = lcddev.height;
  lcd_setwindows(0, 0, (uint16_t)(w - 1), (uint16_t)(h - 1));
  const uint32_t total = (uint32_t)w * h;
  for (uint32_t i = 0; i < total; i++)
  {
    LCD->LCD_RAM = color;
  }
}

/* ---- orientation --------------------------------------------------------------------- */

void lcd_direction(uint8_t direction)
{
  lcddev.setxcmd = 0x2A00;
  lcddev.setycmd = 0x2B00;
  lcddev.wramcmd = 0x2C00;
  lcddev.rramcmd = 0x2E00;
  uint16_t mode;
  switch (direction)
  {
  case 0:
    lcddev.width = LCD_W;
    lcddev.height = LCD_H;
    mode = 0x00;
    break;
  case 1: /* column order reversed, row/column exchange */
    lcddev.width = LCD_H;
    lcddev.height = LCD_W;
    mode = 0x60;
    break;
  case 2: /* row and column order reversed */
    lcddev.width = LCD_W;
    lcddev.height = LCD_H;
    mode = 0xC0;
    break;
  case 3: /* row order reversed, row/column exchange */
    lcddev.width = LCD_H;
    lcddev.height = LCD_W;
    mode = 0xA0;
    break;
  default:
    return;
  }
  lcd_writereg(0x3600, mode);
}

/* ---- read-back ----------------------------------------------------------------------- */

uint16_t lcd_read(void)
{
  volatile uint16_t ram;
  ram = LCD->LCD_RAM;
  return ram;
}

void lcd_readreg(uint16_t lcd_reg, uint16_t *rval, int n)
{
  lcd_wr_reg(lcd_reg);
  while (n--)
  {
    *(rval++) = lcd_read();
    delay_us(100); /* the controller needs time between data reads */
  }
}

uint16_t lcd_read_id(void)
{
  uint16_t val;
  lcd_readreg(0xDA00, &val, 1);
  printf("id is %x", val);
  lcddev.id = val;
  return val;
}

uint16_t color_to_565(uint8_t r, uint8_t g, uint8_t b)
{
  return (uint16_t)(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

uint16_t lcd_readdata_16bit(void)
{
  (void)lcd_rd_data(); /* dummy word */
  delay_us(1);
  const uint16_t w1 = lcd_rd_data(); /* red, green */
  delay_us(1);
  const uint16_t w2 = lcd_rd_data(); /* blue in the high byte */
  return color_to_565((uint8_t)(w1 >> 8), (uint8_t)(w1 & 0xFF), (uint8_t)(w2 >> 8));
}

uint16_t lcd_readpoint(uint16_t x, uint16_t y)
{
  if (x >= lcddev.width || y >= lcddev.height)
  {
    return 0;
  }
  lcd_setcursor(x, y);
  lcd_readram_prepare();
  return lcd_readdata_16bit();
}

/* ---- start-up ------------------------------------------------------------------------ */

void lcd_init(void)
{
  lcd_board_reset();
  lcd_read_id();
  for (uint32_t row = 0; row < sizeof lcd_init_table / sizeof lcd_init_table[0]; row++)
  {
    const lcd_init_row *r = &lcd_init_table[row];
    for (uint8_t i = 0; i < r->count; i++)
    {
      lcd_wr_reg((uint16_t)(r->first + i));
      lcd_wr_data(r->bytes[i]);
    }
  }
  lcd_wr_reg(0x1100); /* sleep out; the controller needs 120 ms before the next command */
  HAL_Delay(120);
  lcd_wr_reg(0x2900); /* display on */
  lcd_wr_reg(0x2C00); /* memory write */
  lcd_direction(USE_HORIZONTAL);
}
