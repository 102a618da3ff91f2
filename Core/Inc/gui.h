/* Graphics and text on top of the panel driver: points, fills, lines, rectangles,
   circles, triangles, ASCII and GB2312 text, and RGB565 pictures. Nothing is clipped:
   callers keep shapes inside the panel. */
#ifndef PANELDEMO_GUI_H
#define PANELDEMO_GUI_H

#include <stdint.h>

/* Lines, rectangles and fills. */
void gui_drawpoint(uint16_t x, uint16_t y, uint16_t color);
void lcd_fill(uint16_t sx, uint16_t sy, uint16_t ex, uint16_t ey, uint16_t color);
void lcd_drawline(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
void lcd_drawrectangle(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
void lcd_drawfillrectangle(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);

/* Circles and triangles. */
void gui_circle(int xc, int yc, uint16_t c, int r, int fill);
void draw_triangel(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
void fill_triangel(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);

/* ASCII text: size 12 (6 x 12 cells) or 16 (8 x 16); mode 0 opaque, otherwise transparent. */
void lcd_showchar(uint16_t x, uint16_t y, uint16_t fc, uint16_t bc, uint8_t num, uint8_t size, uint8_t mode);
void lcd_showstring(uint16_t x, uint16_t y, uint8_t size, uint8_t *p, uint8_t mode);
void lcd_shownum(uint16_t x, uint16_t y, uint32_t num, uint8_t len, uint8_t size);
uint32_t mypow(uint8_t m, uint8_t n);

/* GB2312 text mixed with ASCII: Chinese cells of 16, 24 or 32 pixels. */
void gui_drawfont16(uint16_t x, uint16_t y, uint16_t fc, uint16_t bc, uint8_t *s, uint8_t mode);
void gui_drawfont24(uint16_t x, uint16_t y, uint16_t fc, uint16_t bc, uint8_t *s, uint8_t mode);
void gui_drawfont32(uint16_t x, uint16_t y, uint16_t fc, uint16_t bc, uint8_t *s, uint8_t mode);
void show_str(uint16_t x, uint16_t y, uint16_t fc, uint16_t bc, uint8_t *str, uint8_t size, uint8_t mode);
void gui_strcenter(uint16_t x, uint16_t y, uint16_t fc, uint16_t bc, uint8_t *str, uint8_t size,
                   uint8_t mode);

/* A w x h RGB565 picture, pixels row-major, each word low byte first. */
void gui_drawbmp16(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const unsigned char *p);

#endif
