/* Panel driver: the bus window to the NT35510 controller, the device record, the colours
   and the operations on them. */
#ifndef PANELDEMO_LCD_H
#define PANELDEMO_LCD_H

#include <stdint.h>

#include "main.h"

/* The panel on FSMC bank 1, region 4. A15 is the panel's register-select line: low for
   LCD_REG (0x6C00FFFE), high for LCD_RAM (0x6C010000). */
typedef struct
{
  FSMC_U16 LCD_REG; /* command or register address */
  FSMC_U16 LCD_RAM; /* parameter, pixel, or a word read back */
} LCD_TypeDef;

#define LCD_BASE ((uint32_t)(0x6C000000 | 0x0000FFFE))
#define LCD FSMC_WINDOW(LCD_TypeDef, LCD_BASE)

typedef struct
{
  unsigned short width;   /* in the current orientation: 480 or 800 */
  unsigned short height;  /* 800 or 480 */
  unsigned short id;      /* identification word read at start-up */
  unsigned char dir;      /* kept at 0: the orientation is not recorded */
  unsigned short wramcmd; /* memory write */
  unsigned short rramcmd; /* memory read */
  unsigned short setxcmd; /* column address */
  unsigned short setycmd; /* row address */
} _lcd_dev;

extern _lcd_dev lcddev;
extern uint16_t POINT_COLOR; /* pen colour */
extern uint16_t BACK_COLOR;  /* background of the text operations without colour arguments */

/* Native (portrait) size and the default orientation. */
#define LCD_W 480
#define LCD_H 800
#define USE_HORIZONTAL 0

/* RGB565: red 15..11, green 10..5, blue 4..0. */
#define WHITE 0xFFFF
#define BLACK 0x0000
#define BLUE 0x001F
#define BRED 0xF81F
#define GRED 0xFFE0
#define GBLUE 0x07FF
#define RED 0xF800
#define MAGENTA 0xF81F
#define GREEN 0x07E0
#define CYAN 0x7FFF
#define YELLOW 0xFFE0
#define BROWN 0xBC40
#define BRRED 0xFC07
#define GRAY 0x8430
#define DARKBLUE 0x01CF
#define LIGHTBLUE 0x7D7C
#define GRAYBLUE 0x5458
#define LIGHTGREEN 0x841F
#define LIGHTGRAY 0xEF5B
#define LGRAY 0xC618
#define LGRAYBLUE 0xA651
#define LBBLUE 0x2B12

void lcd_init(void);
/* The board's part of the panel's start-up, at the start of lcd_init: a board that wires
   the panel's reset line pulses it there; one that does not returns at once. Each board
   defines it with its pins (boards/<board>/gpio.cpp). */
void lcd_board_reset(void);
void lcd_writereg(uint16_t lcd_reg, uint16_t lcd_regvalue);
void lcd_writeram_prepare(void);
void lcd_readram_prepare(void);
void lcd_writedata_16bit(uint16_t data);
void lcd_setwindows(uint16_t xstar, uint16_t ystar, uint16_t xend, uint16_t yend);
void lcd_setcursor(uint16_t xpos, uint16_t ypos);
void lcd_drawpoint(uint16_t x, uint16_t y);
void lcd_clear(uint16_t color);
void lcd_direction(uint8_t direction);

uint16_t lcd_read(void);
void lcd_readreg(uint16_t lcd_reg, uint16_t *rval, int n);
uint16_t lcd_read_id(void);
uint16_t lcd_readpoint(uint16_t x, uint16_t y);
uint16_t lcd_readdata_16bit(void);
uint16_t color_to_565(uint8_t r, uint8_t g, uint8_t b);

#endif
