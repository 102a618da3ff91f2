// Reset entry: SystemInit, then the globals (initialised ones copied from flash, the
// others zeroed), the constructors of the image, then main. And the handler of every
// peripheral interrupt, which stops the core.
#include "hal.h"

#include "vector_table.h"

extern "C" {
// Linker script symbols.
extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[];
extern chip_handler __preinit_array_start[], __preinit_array_end[];
extern chip_handler __init_array_start[], __init_array_end[];
}

int main(void);

extern "C" __attribute__((noreturn)) void Reset_Handler(void)
{
  SystemInit();
  // Whatever SystemInit changed (the coprocessor access on the F4) takes effect before
  // the next instruction.
  __DSB();
  __ISB();
  const uint32_t *src = _sidata;
  for (uint32_t *dst = _sdata; dst < _edata;)
    *dst++ = *src++;
  for (uint32_t *dst = _sbss; dst < _ebss;)
    *dst++ = 0U;
  for (chip_handler *f = __preinit_array_start; f < __preinit_array_end; f++)
    (*f)();
  for (chip_handler *f = __init_array_start; f < __init_array_end; f++)
    (*f)();
  main();
  // main never returns; if it did, the core stays here.
  platform_park("Reset_Handler (main returned)");
}

extern "C" __attribute__((noreturn)) void Default_Handler(void) { platform_park("Default_Handler"); }
