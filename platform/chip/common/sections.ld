/* Sections of the chip images, shared by both chips' linker scripts, which define the
   FLASH and RAM regions and include this file.

   Flash: the vector table first, then code, read-only data, the unwind index, the
   constructor lists and the initial values of .data.
   RAM: the stack at the bottom (an overflow runs into unmapped memory below the SRAM and
   faults instead of overwriting globals), then .data and .bss. There is no heap. */

ENTRY(Reset_Handler)

_stack_size = 1024;

SECTIONS
{
  .isr_vector ORIGIN(FLASH) :
  {
    KEEP(*(.isr_vector))
  } > FLASH

  /* The GNU build id, which names the build in the simulator's summary. */
  .note.gnu.build-id : ALIGN(4)
  {
    KEEP(*(.note.gnu.build-id))
  } > FLASH

  .text : ALIGN(4)
  {
    *(.text .text.* .gnu.linkonce.t.*)
    *(.glue_7) *(.glue_7t) *(.vfp11_veneer) *(.v4_bx)
  } > FLASH

  .rodata : ALIGN(4)
  {
    *(.rodata .rodata.* .gnu.linkonce.r.*)
  } > FLASH

  .ARM.extab : ALIGN(4)
  {
    *(.ARM.extab* .gnu.linkonce.armextab.*)
  } > FLASH

  .ARM.exidx : ALIGN(4)
  {
    __exidx_start = .;
    *(.ARM.exidx* .gnu.linkonce.armexidx.*)
    __exidx_end = .;
  } > FLASH

  .init_array : ALIGN(4)
  {
    __preinit_array_start = .;
    KEEP(*(.preinit_array))
    __preinit_array_end = .;
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } > FLASH

  .stack (NOLOAD) : ALIGN(8)
  {
    _sstack = .;
    . = . + _stack_size;
    _estack = .;
  } > RAM

  .data : ALIGN(4)
  {
    _sdata = .;
    *(.data .data.* .gnu.linkonce.d.*)
    . = ALIGN(4);
    _edata = .;
  } > RAM AT > FLASH
  _sidata = LOADADDR(.data);

  .bss (NOLOAD) : ALIGN(4)
  {
    _sbss = .;
    *(.bss .bss.* .gnu.linkonce.b.*)
    *(COMMON)
    . = ALIGN(4);
    _ebss = .;
  } > RAM

  /* Destructor lists: main never returns, so they are never run. */
  /DISCARD/ :
  {
    *(.fini_array .fini_array.* .dtors .dtors.*)
  }

  .ARM.attributes 0 : { *(.ARM.attributes) }
}

ASSERT(_estack - _sstack == 1024, "the stack must be 1024 bytes")
ASSERT(_sstack == ORIGIN(RAM), "the stack must sit at the bottom of the SRAM")
