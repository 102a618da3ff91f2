/* The backup domain across a system reset: a backup register and RCC_BDCR take writes only
   with PWR's DBP, keep them through the reset, and the second boot finds SFTRSTF (with
   PINRSTF and the power-on flags) in RCC_CSR until RMVF. The low-speed oscillators' ready
   flags rise after their start-up, and HSICAL reads the part's calibration. */
#include "test_image.h"

#if defined(PLATFORM_F1)
#define RCC_CR REG(0x40021000)
#define RCC_APB1ENR REG(0x4002101C)
#define RCC_BDCR REG(0x40021020)
#define RCC_CSR REG(0x40021024)
#define CLOCKS ((1U << 28) | (1U << 27)) /* PWREN, BKPEN */
#define BACKUP REG(0x40006C04)           /* BKP_DR1, 16 bits */
#define BACKUP_VALUE 0xA5C3U
#else
#define RCC_CR REG(0x40023800)
#define RCC_APB1ENR REG(0x40023840)
#define RCC_BDCR REG(0x40023870)
#define RCC_CSR REG(0x40023874)
#define CLOCKS (1U << 28)      /* PWREN */
#define BACKUP REG(0x40002850) /* RTC_BKP0R */
#define BACKUP_VALUE 0xA5C3F00DU
#endif
#define PWR_CR REG(0x40007000)
#define DBP (1U << 8)

__attribute__((section(".noinit"))) volatile uint32_t boots;
volatile uint32_t backup_without_dbp, bdcr_without_dbp;
volatile uint32_t csr_after, csr_after_rmvf, backup_after, bdcr_after, hsical;

int main(void)
{
  boots = boots + 1;
  RCC_APB1ENR |= CLOCKS;
  if (boots == 1) {
    BACKUP = BACKUP_VALUE;
    RCC_BDCR = 1U; /* LSEON */
    backup_without_dbp = BACKUP;
    bdcr_without_dbp = RCC_BDCR;
    PWR_CR |= DBP;
    BACKUP = BACKUP_VALUE;
    RCC_BDCR = 1U;
    SCB_AIRCR = 0x05FA0004U; /* SYSRESETREQ */
    for (;;)
      __asm volatile("nop");
  }
  csr_after = RCC_CSR;
  RCC_CSR |= 1U << 24; /* RMVF */
  csr_after_rmvf = RCC_CSR;
  backup_after = BACKUP;
  bdcr_after = RCC_BDCR;
  while (!(RCC_BDCR & 2U)) /* LSERDY */
    ;
  RCC_CSR |= 1U;          /* LSION */
  while (!(RCC_CSR & 2U)) /* LSIRDY */
    ;
  hsical = (RCC_CR >> 8) & 0xFFU;
  return 0;
}
