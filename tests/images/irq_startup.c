/* A second start-up, in the style of the vendors' C start-ups: a vector table of named
   handlers, each a weak alias of one default handler that parks, so that an image defines
   only the ones it uses. The interrupt numbers are the two chips' (they agree for these). */
#include "test_image.h"

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];
int main(void);

void Default_Handler(void)
{
  for (;;)
    __asm volatile("");
}
/* The end of a test: with interrupts masked, a wait nothing can end. */
__attribute__((weak, noreturn)) void done(void)
{
  __asm volatile("cpsid i");
  for (;;)
    __asm volatile("");
}

#define WEAK __attribute__((weak, alias("Default_Handler")))
void NMI_Handler(void) WEAK;
__attribute__((weak)) void HardFault_Handler(void)
{
  for (;;)
    __asm volatile("");
}
void SysTick_Handler(void) WEAK;
void EXTI0_IRQHandler(void) WEAK;
void EXTI9_5_IRQHandler(void) WEAK;
void USART1_IRQHandler(void) WEAK;
void USART2_IRQHandler(void) WEAK;
void USART3_IRQHandler(void) WEAK;
void EXTI15_10_IRQHandler(void) WEAK;
void TIM6_IRQHandler(void) WEAK;
void WWDG_IRQHandler(void) WEAK;
void RTC_IRQHandler(void) WEAK;
void TIM2_IRQHandler(void) WEAK;
void TIM3_IRQHandler(void) WEAK;
void TIM4_IRQHandler(void) WEAK;
void TIM5_IRQHandler(void) WEAK;
void TIM7_IRQHandler(void) WEAK;
void SPI1_IRQHandler(void) WEAK;
void SPI2_IRQHandler(void) WEAK;

void Reset_Handler(void)
{
  const uint32_t *src = _sidata;
  for (uint32_t *dst = _sdata; dst < _edata;)
    *dst++ = *src++;
  for (uint32_t *dst = _sbss; dst < _ebss;)
    *dst++ = 0U;
  main();
  done();
}

typedef void (*handler)(void);
/* Ranges first, then the named entries over them. */
#pragma GCC diagnostic ignored "-Woverride-init"
__attribute__((section(".isr_vector"), used)) const handler vectors[16 + IRQS] = {
    [0] = (handler)_estack,
    [1] = Reset_Handler,
    [2] = NMI_Handler,
    [3 ... 6] = HardFault_Handler,
    [11 ... 12] = Default_Handler,
    [14] = Default_Handler,
    [15] = SysTick_Handler,
    [16 ... 16 + IRQS - 1] = Default_Handler,
    [16 + 6] = EXTI0_IRQHandler,
    [16 + 23] = EXTI9_5_IRQHandler,
    [16 + 37] = USART1_IRQHandler,
    [16 + 38] = USART2_IRQHandler,
    [16 + 39] = USART3_IRQHandler,
    [16 + 40] = EXTI15_10_IRQHandler,
    [16 + 54] = TIM6_IRQHandler,
    [16 + 0] = WWDG_IRQHandler,
    [16 + 3] = RTC_IRQHandler,
    [16 + 28] = TIM2_IRQHandler,
    [16 + 29] = TIM3_IRQHandler,
    [16 + 30] = TIM4_IRQHandler,
    [16 + 50] = TIM5_IRQHandler,
    [16 + 55] = TIM7_IRQHandler,
    [16 + 35] = SPI1_IRQHandler,
    [16 + 36] = SPI2_IRQHandler,
};
