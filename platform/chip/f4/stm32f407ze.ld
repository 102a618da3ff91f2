/* STM32F407ZE: 512 KiB flash at 0x08000000, 128 KiB SRAM (SRAM1 and SRAM2, contiguous)
   at 0x20000000, and 64 KiB core-coupled memory at 0x10000000, which the image leaves
   unused. */
MEMORY
{
  FLASH  (rx)  : ORIGIN = 0x08000000, LENGTH = 512K
  RAM    (rwx) : ORIGIN = 0x20000000, LENGTH = 128K
  CCMRAM (rw)  : ORIGIN = 0x10000000, LENGTH = 64K
}

INCLUDE sections.ld
