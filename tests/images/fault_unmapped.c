/* A load from an address nothing answers: a bus fault, escalated to HardFault. */
#include "test_image.h"

volatile uint32_t sink;

int main(void)
{
  sink = REG(0x30000000);
  return 0;
}
