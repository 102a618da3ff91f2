/* The demo screens: the test-page frame, the title screen and the display tests. */
#ifndef PANELDEMO_TEST_H
#define PANELDEMO_TEST_H

#include <stdint.h>

extern uint16_t ColorTab[5];
extern uint16_t ColornTab[8];

void drawtestpage(uint8_t *str);
void main_test(void);
void test_read(void);
void test_color(void);
void test_fillrec(void);
void test_circle(void);
void test_triangle(void);
void english_font_test(void);
void chinese_font_test(void);
void pic_test(void);
void rotate_test(void);
/* The touch screen: calibration, then drawing; ends in a system reset. */
void touch_test(void);

#endif
