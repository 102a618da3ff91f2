/* The RTC on the 32.768 kHz crystal across a system reset. F1: the counter set to 1000
   with a prescaler of 32768 in the configuration mode, read as it passes three seconds;
   F4: the calendar set to 23:59:58 on Wednesday 28 February 2024 in the initialisation
   mode, read three seconds later (the leap day, a Thursday). The first boot then waits for
   half a second more (the prescaler's count past its middle) and resets the chip; the
   second waits for RSF, reads the RTC at once and again at its next second. */
#include "test_image.h"

#define PWR_CR REG(0x40007000)
#define DBP (1U << 8)
#if defined(PLATFORM_F1)
#define RCC_APB1ENR REG(0x4002101C)
#define RCC_BDCR REG(0x40021020)
#define CLOCKS ((1U << 28) | (1U << 27)) /* PWREN, BKPEN */
#define RTC_CRL REG(0x40002804)
#define RTC_PRLH REG(0x40002808)
#define RTC_PRLL REG(0x4000280C)
#define RTC_CNTH REG(0x40002818)
#define RTC_CNTL REG(0x4000281C)
#define RTC_DIVL REG(0x40002814)
#define SECF (1U << 0)
#define RSF (1U << 3)
#define CNF (1U << 4)
#define RTOFF (1U << 5)
#else
#define RCC_APB1ENR REG(0x40023840)
#define RCC_BDCR REG(0x40023870)
#define CLOCKS (1U << 28) /* PWREN */
#define RTC_TR REG(0x40002800)
#define RTC_DR REG(0x40002804)
#define RTC_ISR REG(0x4000280C)
#define RTC_WPR REG(0x40002824)
#define RTC_SSR REG(0x40002828)
#define RSF (1U << 5)
#define INITF (1U << 6)
#define INIT (1U << 7)
#endif

__attribute__((section(".noinit"))) volatile uint32_t boots;
__attribute__((section(".noinit"))) volatile uint32_t first[2]; /* counter, or time and date */
volatile uint32_t second[2], third[2], written_outside;

#if defined(PLATFORM_F1)
static uint32_t counter(void)
{
  uint32_t high, low;
  do { /* the halves of one value */
    high = RTC_CNTH;
    low = RTC_CNTL;
  } while (high != RTC_CNTH);
  return (high << 16) | low;
}
static void wait_write(void)
{
  while (!(RTC_CRL & RTOFF))
    ;
}
static void start(void)
{
  wait_write();
  RTC_CNTL = 7U; /* outside the configuration mode: no effect */
  written_outside = counter();
  RTC_CRL |= CNF;
  RTC_PRLH = 0U;
  RTC_PRLL = 32767U;
  RTC_CNTH = 0U;
  RTC_CNTL = 1000U;
  RTC_CRL &= ~CNF;
  wait_write();
}
static void read_now(volatile uint32_t *out) { out[0] = counter(); }
static void wait_second(void)
{
  RTC_CRL &= ~SECF;
  while (!(RTC_CRL & SECF))
    ;
}
static void half_second(void)
{
  while (RTC_DIVL >= 16384U) /* down from 32767 */
    ;
}
static void wait_sync(void)
{
  RTC_CRL &= ~RSF;
  while (!(RTC_CRL & RSF))
    ;
}
#else
static void start(void)
{
  RTC_WPR = 0xCAU;
  RTC_WPR = 0x53U;
  RTC_TR = 0x123456U; /* outside the initialisation mode: no effect */
  written_outside = RTC_TR;
  (void)RTC_DR;
  RTC_ISR |= INIT;
  while (!(RTC_ISR & INITF))
    ;
  RTC_TR = 0x235958U;                                         /* 23:59:58 */
  RTC_DR = (0x24U << 16) | (3U << 13) | (0x02U << 8) | 0x28U; /* Wednesday 2024-02-28 */
  RTC_ISR &= ~INIT;
}
static void read_now(volatile uint32_t *out)
{
  out[0] = RTC_TR;
  out[1] = RTC_DR;
}
static void wait_second(void)
{
  const uint32_t t = RTC_TR;
  (void)RTC_DR;
  while (RTC_TR == t)
    (void)RTC_DR;
  (void)RTC_DR;
}
static void half_second(void)
{
  while (RTC_SSR >= 128U) /* down from 255 */
    ;
  (void)RTC_DR;
}
static void wait_sync(void)
{
  RTC_ISR &= ~RSF;
  while (!(RTC_ISR & RSF))
    ;
}
#endif

int main(void)
{
  boots = boots + 1U;
  RCC_APB1ENR |= CLOCKS;
  if (boots == 1U) {
    PWR_CR |= DBP;
    RCC_BDCR = 1U; /* LSEON */
    while (!(RCC_BDCR & 2U))
      ;
    RCC_BDCR = (1U << 15) | (1U << 8) | 1U; /* RTCEN, the crystal */
    start();
    for (int i = 0; i < 3; ++i)
      wait_second();
    read_now(first);
    half_second();
    SCB_AIRCR = 0x05FA0004U; /* SYSRESETREQ */
    for (;;)
      __asm volatile("nop");
  }
  wait_sync();
  read_now(second);
  wait_second();
  read_now(third);
  return 0;
}
