/* What the system control block reports of the exceptions' state: ICSR's pending vector
   and ISRPENDING with two interrupts pending under PRIMASK, SHCSR's active bits inside
   SVCall and SysTick, SysTick's calibration word, and a word of the block nothing models. */
#include "test_image.h"

#define NVIC_ISER0 REG(0xE000E100)
#define NVIC_ISPR0 REG(0xE000E200)
#define NVIC_ICPR0 REG(0xE000E280)
#define NVIC_IPR(n) (*(volatile uint8_t *)(0xE000E400U + (n)))

volatile uint32_t icsr_two_pending, icsr_none_pending, shcsr_in_svc, shcsr_in_systick, calib, pid4;

void SVC_Handler(void) { shcsr_in_svc = SCB_SHCSR; }

void SysTick_Handler(void)
{
  shcsr_in_systick = SCB_SHCSR;
  SYST_CSR = 0U;
}

int main(void)
{
  calib = REG(0xE000E01C);
  pid4 = REG(0xE000EFD0); /* an identification word nothing models: counted */
  SCB_SHCSR |= 1U << 18;  /* USGFAULTENA, kept beside the state bits */
  __asm volatile("cpsid i" ::: "memory");
  NVIC_IPR(3) = 0x80U;
  NVIC_IPR(5) = 0x40U; /* the higher priority of the two, and the higher number */
  NVIC_ISER0 = (1U << 3) | (1U << 5);
  NVIC_ISPR0 = (1U << 3) | (1U << 5);
  icsr_two_pending = SCB_ICSR;
  NVIC_ICPR0 = (1U << 3) | (1U << 5);
  icsr_none_pending = SCB_ICSR;
  __asm volatile("cpsie i" ::: "memory");
  __asm volatile("svc #0" ::: "memory");
  SYST_RVR = 99U;
  SYST_CVR = 0U;
  SYST_CSR = 7U;
  while (shcsr_in_systick == 0U) {
  }
  return 0;
}
