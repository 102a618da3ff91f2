/* Blocks that are present without a model: I2C2's registers keep what is written (in
   their writable bits) and read their reset values, TIM1's auto-reload its 0xFFFF, and
   nothing faults. The run's report names each register used and how often. */
#include "test_image.h"

#if defined(PLATFORM_F1)
#define APB1ENR REG(0x4002101C)
#define APB2ENR REG(0x40021018)
#define TIM1EN (1U << 11)
#define TIM1_ARR REG(0x40012C2C)
#else
#define APB1ENR REG(0x40023840)
#define APB2ENR REG(0x40023844)
#define TIM1EN (1U << 0)
#define TIM1_ARR REG(0x4001002C)
#endif
#define I2C2_CR1 REG(0x40005800)
#define I2C2_TRISE REG(0x40005820)

volatile uint32_t i2c_trise, i2c_cr1, tim1_arr;

int main(void)
{
  APB1ENR |= 1U << 22; /* I2C2EN */
  APB2ENR |= TIM1EN;
  I2C2_CR1 = 0x0001U;     /* enabled */
  I2C2_CR1 = 0x0401U;     /* acknowledge */
  I2C2_CR1 = 0xFFFF0481U; /* only the low half is the register's */
  i2c_trise = I2C2_TRISE;
  i2c_cr1 = I2C2_CR1;
  tim1_arr = TIM1_ARR;
  return 0;
}
