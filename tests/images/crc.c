/* The CRC unit: the words of "12345678" (most significant byte first) by the core's
   stores into DR, then the same words fed to DR by DMA2's first channel (stream 0 on the
   F4, DR's address fixed), then after a RESET the single word 0x12345678; IDR keeps a
   byte across RESET. */
#include "dma_image.h"

#define CRC_DR REG(CRC_BASE + 0x00U)
#define CRC_IDR REG(CRC_BASE + 0x04U)
#define CRC_CR REG(CRC_BASE + 0x08U)

void done(void);

static const uint32_t words[2] = {0x31323334U, 0x35363738U};
volatile uint32_t by_core, by_dma, single, initial, idr;

int main(void)
{
  clocks_on();
  initial = CRC_DR;
  CRC_IDR = 0x1A5U; /* eight bits */
  CRC_DR = words[0];
  CRC_DR = words[1];
  by_core = CRC_DR;

  CRC_CR = 1U;
  dma_start(DMA2, 1, words, &CRC_DR, 2, 4, 4, 1, 0, 0, 0);
  while (!(dma_flags(DMA2, 1) & (DMA_TC | DMA_TE))) {
  }
  by_dma = CRC_DR;

  CRC_CR = 1U;
  CRC_DR = 0x12345678U;
  single = CRC_DR;
  idr = CRC_IDR;
  return 0;
}
