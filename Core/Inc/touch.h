/* Touch input: the touch controller on five hand-driven pins, the touch record and the
   four-point calibration. */
#ifndef PANELDEMO_TOUCH_H
#define PANELDEMO_TOUCH_H

#include <stdint.h>

#include "main.h"

/* Pin access: each is exactly one platform call. */
#define TCLK_H() HAL_GPIO_WritePin(TP_SCK_GPIO_Port, TP_SCK_Pin, GPIO_PIN_SET)
#define TCLK_L() HAL_GPIO_WritePin(TP_SCK_GPIO_Port, TP_SCK_Pin, GPIO_PIN_RESET)
#define TDIN_H() HAL_GPIO_WritePin(TP_MOSI_GPIO_Port, TP_MOSI_Pin, GPIO_PIN_SET)
#define TDIN_L() HAL_GPIO_WritePin(TP_MOSI_GPIO_Port, TP_MOSI_Pin, GPIO_PIN_RESET)
#define TCS_H() HAL_GPIO_WritePin(TP_CS_GPIO_Port, TP_CS_Pin, GPIO_PIN_SET)
#define TCS_L() HAL_GPIO_WritePin(TP_CS_GPIO_Port, TP_CS_Pin, GPIO_PIN_RESET)
#define DOUT HAL_GPIO_ReadPin(TP_MISO_GPIO_Port, TP_MISO_Pin)
#define PEN HAL_GPIO_ReadPin(TP_IRQ_GPIO_Port, TP_IRQ_Pin)

/* Pen state bits of tp_dev.sta. */
#define TP_PRES_DOWN 0x80 /* the pen is down now */
#define TP_CATH_PRES 0x40 /* a press was caught and not collected yet */

/* Sampling: conversions per filtered value, values dropped at each end, agreement range. */
#define READ_TIMES 5
#define LOST_VAL 1
#define ERR_RANGE 50

typedef struct
{
  uint8_t (*init)(void);
  uint8_t (*scan)(uint8_t);
  void (*adjust)(void);
  uint16_t x0; /* the current press as first seen */
  uint16_t y0;
  uint16_t x; /* latest reading: raw, or panel coordinates in panel mode */
  uint16_t y;
  uint8_t sta;
  float xfac; /* calibration: panel pixels per raw unit */
  float yfac;
  short xoff; /* and offsets in panel pixels */
  short yoff;
  uint8_t touchtype; /* 1 once the calibration has exchanged the command bytes */
} _m_tp_dev;

extern _m_tp_dev tp_dev;
extern uint8_t CMD_RDX;
extern uint8_t CMD_RDY;

void tp_write_byte(uint8_t num);
uint16_t tp_read_ad(uint8_t CMD);
uint16_t tp_read_xoy(uint8_t xy);
uint8_t tp_read_xy(uint16_t *x, uint16_t *y);
uint8_t tp_read_xy2(uint16_t *x, uint16_t *y);
uint8_t tp_scan(uint8_t tp);
uint8_t tp_init(void);
void tp_adjust(void);
void tp_adj_info_show(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                      uint16_t x3, uint16_t y3, uint16_t fac);
void tp_drow_touch_point(uint16_t x, uint16_t y, uint16_t color);
void tp_draw_big_point(uint16_t x, uint16_t y, uint16_t color);

#endif
