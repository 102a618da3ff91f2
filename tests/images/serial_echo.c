/* Serial input echoed on the console port by the receive interrupt, each idle line after
   a burst counted (and the millisecond of the first), up to a '.'; then, with nobody reading, the next byte
   waits in DR and the one after it overruns: SR shows ORE, DR still holds the first, and the sequence of
   reading SR then DR clears ORE and IDLE. */
#include "irq_image.h"

volatile uint32_t ticks, received, idles, stopped, idle_tick;

void SysTick_Handler(void) { ticks = ticks + 1; }
volatile uint32_t sr_after, byte_after, sr_cleared;

void handler(void)
{
  const uint32_t sr = USART_SR(CONSOLE);
  if (sr & USART_RXNE) {
    const uint8_t c = (uint8_t)USART_DR(CONSOLE);
    while (!(USART_SR(CONSOLE) & USART_TXE)) {
    }
    USART_DR(CONSOLE) = c;
    received = received + 1;
    if (c == '.') {
      USART_CR1(CONSOLE) &= ~(USART_CR1_RXNEIE | USART_CR1_IDLEIE);
      stopped = 1U;
    }
  } else if (sr & USART_IDLE) {
    (void)USART_DR(CONSOLE);
    if (idles == 0U)
      idle_tick = ticks;
    idles = idles + 1;
  }
}

#if defined(PLATFORM_F1)
void USART1_IRQHandler(void) { handler(); }
#else
void USART3_IRQHandler(void) { handler(); }
#endif

int main(void)
{
  console_pins();
  USART_CR1(CONSOLE) = USART_CR1_UE | USART_CR1_TE | USART_CR1_RE | USART_CR1_RXNEIE | USART_CR1_IDLEIE;
  irq_enable(CONSOLE_IRQ);
  systick_1ms();
  while (!stopped) {
  }
  while (!(USART_SR(CONSOLE) & USART_IDLE)) {
  }
  sr_after = USART_SR(CONSOLE);
  byte_after = USART_DR(CONSOLE);
  sr_cleared = USART_SR(CONSOLE);
  return 0;
}
