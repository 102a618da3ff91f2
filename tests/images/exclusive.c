/* The exclusive monitor and exceptions: a STREX after its LDREX succeeds, and fails when an
   exception (PendSV, pended between the two) was taken in between, as exception entry and
   return clear the monitor. */
#include "test_image.h"

volatile uint32_t word;
volatile uint32_t plain_status, interrupted_status, pendsv_runs;

void PendSV_Handler(void) { pendsv_runs = pendsv_runs + 1; }

static uint32_t exchange(volatile uint32_t *at, uint32_t value, uint32_t pend)
{
  uint32_t status;
  __asm volatile("ldrex r3, [%1]\n"
                 "str %3, [%4]\n" /* ICSR: PENDSVSET, or 0 */
                 "b 1f\n"
                 "1: strex %0, %2, [%1]\n"
                 : "=&r"(status)
                 : "r"(at), "r"(value), "r"(pend), "r"(&SCB_ICSR)
                 : "r3", "memory");
  return status;
}

int main(void)
{
  plain_status = exchange(&word, 1U, 0U);
  interrupted_status = exchange(&word, 2U, 1U << 28);
  return 0;
}
