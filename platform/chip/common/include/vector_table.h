// The vector table at the start of the flash image: initial stack pointer, reset entry,
// the core exceptions 2..15 (zero in the reserved slots 7..10 and 13), then `Irqs`
// peripheral interrupt slots, all leading to Default_Handler (no interrupt of a
// peripheral is used). Each family instantiates it once, in section .isr_vector.
#ifndef PLATFORM_CHIP_VECTOR_TABLE_H
#define PLATFORM_CHIP_VECTOR_TABLE_H

#include <stdint.h>

extern "C" {
typedef void (*chip_handler)(void);

// Linker script: the top of the stack.
extern char _estack[];

void Reset_Handler(void);
void Default_Handler(void);
// The board's exception handlers.
void NMI_Handler(void);
void HardFault_Handler(void);
void MemManage_Handler(void);
void BusFault_Handler(void);
void UsageFault_Handler(void);
void SVC_Handler(void);
void DebugMon_Handler(void);
void PendSV_Handler(void);
void SysTick_Handler(void);
}

template <unsigned Irqs> struct chip_vector_table
{
  const void *initial_sp;
  chip_handler reset;
  chip_handler core[14]; // exceptions 2..15
  chip_handler irq[Irqs];

  constexpr chip_vector_table()
      : initial_sp(_estack), reset(Reset_Handler),
        core{NMI_Handler,      HardFault_Handler, MemManage_Handler, BusFault_Handler, UsageFault_Handler,
             nullptr,          nullptr,           nullptr,           nullptr,          SVC_Handler,
             DebugMon_Handler, nullptr,           PendSV_Handler,    SysTick_Handler},
        irq{}
  {
    for (unsigned i = 0; i < Irqs; i++)
      irq[i] = Default_Handler;
  }
};

#endif
