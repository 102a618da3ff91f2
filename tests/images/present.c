/* Blocks that are present without a model: SPI2's registers keep what is written (in
   their writable bits) and read their reset values, TIM2's auto-reload its 0xFFFF, and
   nothing faults. The run's report names each register used and how often. */
#include "test_image.h"

#if defined(PLATFORM_F1)
#define APB1ENR REG(0x4002101C)
#else
#define APB1ENR REG(0x40023840)
#endif
#define SPI2_CR1 REG(0x40003800)
#define SPI2_SR REG(0x40003808)
#define TIM2_ARR REG(0x4000002C)

volatile uint32_t spi_sr, spi_cr1, tim2_arr;

int main(void)
{
  APB1ENR |= (1U << 14) | (1U << 0); /* SPI2EN, TIM2EN */
  SPI2_CR1 = 0x0004U;                /* master */
  SPI2_CR1 = 0x0304U;                /* software slave select */
  SPI2_CR1 = 0xFFFF0344U;            /* enabled; only the low half is the register's */
  spi_sr = SPI2_SR;
  spi_cr1 = SPI2_CR1;
  tim2_arr = TIM2_ARR;
  return 0;
}
