/* An interrupt-driven transmit on the console port: TXE's interrupt hands over each byte,
   the last one switches to TC's, whose interrupt ends the transmission. While the last
   characters are on the line the foreground clears RXNE by a read-modify-write of SR (TC
   written back as 0 before it has risen), which must not keep TC from rising. */
#include "irq_image.h"

static const char text[] = "sent by interrupts\r\n";
volatile uint32_t next, txe_irqs, tc_irqs, finished;

void handler(void)
{
  const uint32_t sr = USART_SR(CONSOLE);
  const uint32_t cr1 = USART_CR1(CONSOLE);
  if ((cr1 & USART_CR1_TXEIE) && (sr & USART_TXE)) {
    txe_irqs = txe_irqs + 1;
    USART_DR(CONSOLE) = (uint8_t)text[next];
    next = next + 1;
    if (next == sizeof text - 1U)
      USART_CR1(CONSOLE) = (cr1 & ~USART_CR1_TXEIE) | USART_CR1_TCIE;
  } else if ((cr1 & USART_CR1_TCIE) && (sr & USART_TC)) {
    tc_irqs = tc_irqs + 1;
    USART_CR1(CONSOLE) = cr1 & ~USART_CR1_TCIE;
    finished = 1U;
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
  USART_CR1(CONSOLE) = USART_CR1_UE | USART_CR1_TE | USART_CR1_RE;
  irq_enable(CONSOLE_IRQ);
  USART_CR1(CONSOLE) |= USART_CR1_TXEIE;
  while (next < sizeof text - 1U) {
  }
  USART_SR(CONSOLE) &= ~USART_RXNE;
  while (!finished) {
  }
  return 0;
}
