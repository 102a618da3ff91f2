/* The test images: flash at 0x08000000, 64 KiB of SRAM (both chips have at least that),
   the vector table first, .noinit kept across a system reset. */
MEMORY
{
  FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = 512K
  RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 64K
}
ENTRY(Reset_Handler)
SECTIONS
{
  .isr_vector ORIGIN(FLASH) : { KEEP(*(.isr_vector)) } > FLASH
  .text : ALIGN(4) { *(.text .text.*) *(.rodata .rodata.*) } > FLASH
  .data : ALIGN(4) { _sdata = .; *(.data .data.*) . = ALIGN(4); _edata = .; } > RAM AT > FLASH
  _sidata = LOADADDR(.data);
  .bss (NOLOAD) : ALIGN(4) { _sbss = .; *(.bss .bss.* COMMON) . = ALIGN(4); _ebss = .; } > RAM
  .noinit (NOLOAD) : ALIGN(4) { *(.noinit) } > RAM
  _estack = ORIGIN(RAM) + LENGTH(RAM);
}
