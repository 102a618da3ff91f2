/* The panel filled by the core and by DMA2's first channel (stream 0 on the F4), window
   by window: a constant colour by the core's stores into one window and by the DMA from
   one halfword (its address fixed) into another of the same size; then a picture from the
   flash, the core's copy into a third window and the DMA's (the source stepping) into a
   fourth. Each DMA transfer is timed with SysTick from its start to the interrupt. */
#include "dma_image.h"

#define W 100U
#define H 50U
#define PICTURE_ROWS 8U

void done(void);

static const uint16_t picture[W * PICTURE_ROWS] = {
#define ROW(r) [(r)*W...(r) * W + 49] = 0xF800U + (r), [(r)*W + 50 ...(r) * W + 99] = 0x07E0U + (r)
    ROW(0), ROW(1), ROW(2), ROW(3), ROW(4), ROW(5), ROW(6), ROW(7),
};
static volatile uint16_t colour = 0x1234U;

volatile uint32_t transfers_done;
volatile uint32_t started, fill_cycles, copy_cycles, fill_flags;

void dma2_first_irq(void)
{
  const uint32_t elapsed = cycles_since(started);
  if (transfers_done == 0U) {
    fill_cycles = elapsed;
    fill_flags = dma_flags(DMA2, 1);
  } else {
    copy_cycles = elapsed;
  }
  dma_clear(DMA2, 1);
  transfers_done = transfers_done + 1U;
}

static void parameter(uint16_t reg, uint16_t value)
{
  LCD_REG = reg;
  LCD_RAM = value;
}

/* A window of the panel and its memory write open. */
static void window(uint16_t x, uint16_t y, uint16_t w, uint16_t h)
{
  const uint16_t x1 = (uint16_t)(x + w - 1U), y1 = (uint16_t)(y + h - 1U);
  parameter(0x2A00, x >> 8);
  parameter(0x2A01, x & 0xFFU);
  parameter(0x2A02, x1 >> 8);
  parameter(0x2A03, x1 & 0xFFU);
  parameter(0x2B00, y >> 8);
  parameter(0x2B01, y & 0xFFU);
  parameter(0x2B02, y1 >> 8);
  parameter(0x2B03, y1 & 0xFFU);
  LCD_REG = 0x2C00;
}

static void dma_to_panel(const volatile void *from, uint32_t count, int steps)
{
  dma_stop(DMA2, 1);
  started = SYST_CVR;
  dma_start(DMA2, 1, from, &LCD_RAM, count, 2, 2, steps, 0, DMA_TCIE, 2);
}

int main(void)
{
  clocks_on();
  panel_bus();
  cycle_counter();
  NVIC_ISER1 = 1U << (DMA_IRQ - 32U);

  window(10, 20, W, H);
  for (uint32_t i = 0; i < W * H; ++i)
    LCD_RAM = colour;

  window(200, 20, W, H);
  dma_to_panel(&colour, W * H, 0);
  while (transfers_done < 1U)
    __asm volatile("wfi");

  window(10, 100, W, PICTURE_ROWS);
  for (uint32_t i = 0; i < W * PICTURE_ROWS; ++i)
    LCD_RAM = picture[i];

  window(200, 100, W, PICTURE_ROWS);
  dma_to_panel(picture, W * PICTURE_ROWS, 1);
  while (transfers_done < 2U)
    __asm volatile("wfi");
  return 0;
}
