/* SPI masters with nothing on the bus, on the reset clock: SPI1 (PCLK2 / 256) sends one
   byte, PB0 high from the write to the sight of RXNE; it reads what came back; two bytes
   back to back, the second waiting in the transmit buffer (TXE low) while the first is on
   the line, neither read: an overrun, cleared by a read of DR and then SR. SPI2 (PCLK1 / 2,
   16-bit frames) sends four frames from its receive interrupt. Last, a master whose
   software slave select is low has a mode fault. */
#include "irq_image.h"

#define SPI1 0x40013000U
#define SPI2 0x40003800U
#define CR1(s) REG((s) + 0x00U)
#define CR2(s) REG((s) + 0x04U)
#define SR(s) REG((s) + 0x08U)
#define DR(s) REG((s) + 0x0CU)
#define MSTR (1U << 2)
#define BR(n) ((n) << 3)
#define SPE (1U << 6)
#define SSI (1U << 8)
#define SSM (1U << 9)
#define DFF (1U << 11)
#define RXNEIE (1U << 6)
#define RXNE (1U << 0)
#define TXE (1U << 1)
#define BSY (1U << 7)

volatile uint32_t sr_sending, sr_full, first_rx, sr_overrun, sr_cleared, frames_rx, words_rx[4];
volatile uint32_t modf_sr, modf_cr1;

void SPI2_IRQHandler(void)
{
  const uint32_t word = DR(SPI2);
  if (frames_rx < 4U)
    words_rx[frames_rx] = word;
  frames_rx = frames_rx + 1U;
  if (frames_rx < 4U)
    DR(SPI2) = 0x1234U;
}

int main(void)
{
  RCC_APB2ENR |= 1U << 12; /* SPI1EN */
  RCC_APB1ENR |= 1U << 14; /* SPI2EN */
  pb0_output();

  CR1(SPI1) = MSTR | SSM | SSI | BR(7U) | SPE;
  DR(SPI1) = 0x5AU;
  pb0(1);
  sr_sending = SR(SPI1);
  while (!(SR(SPI1) & RXNE))
    ;
  pb0(0);
  first_rx = DR(SPI1);

  DR(SPI1) = 0x01U;
  while (!(SR(SPI1) & TXE))
    ;
  DR(SPI1) = 0x02U;
  sr_full = SR(SPI1);
  while (SR(SPI1) & BSY)
    ;
  sr_overrun = SR(SPI1);
  (void)DR(SPI1);
  (void)SR(SPI1);
  sr_cleared = SR(SPI1);

  CR1(SPI2) = MSTR | SSM | SSI | DFF | BR(0U) | SPE;
  CR2(SPI2) = RXNEIE;
  irq_enable(36U);
  DR(SPI2) = 0x1234U;
  while (frames_rx < 4U)
    ;

  CR1(SPI1) = 0U;
  CR1(SPI1) = MSTR | SSM | SPE; /* SSI low: the master's own select input active */
  modf_sr = SR(SPI1);
  modf_cr1 = CR1(SPI1);
  return 0;
}
