/* A start-up in assembly for the DMA images: the core's entries and the chip's interrupts
   up to 56 (DMA2's first channel or stream on both chips), each a weak name for one
   default handler; .data copied and .bss cleared before main, and done() after it. */
  .syntax unified
  .thumb

  .section .isr_vector, "a"
  .align 2
  .global vectors
vectors:
  .word _estack
  .word Reset_Handler
  .rept 14
  .word default_handler
  .endr
  .rept 56
  .word default_handler
  .endr
  .word dma2_first_irq

  .text
  .thumb_func
  .global Reset_Handler
  .type Reset_Handler, %function
Reset_Handler:
  ldr r0, =_sidata
  ldr r1, =_sdata
  ldr r2, =_edata
1:
  cmp r1, r2
  bhs 2f
  ldr r3, [r0], #4
  str r3, [r1], #4
  b 1b
2:
  ldr r1, =_sbss
  ldr r2, =_ebss
  movs r3, #0
3:
  cmp r1, r2
  bhs 4f
  str r3, [r1], #4
  b 3b
4:
  bl main
  bl done
  .size Reset_Handler, . - Reset_Handler

  .thumb_func
  .weak default_handler
  .type default_handler, %function
default_handler:
  b default_handler
  .size default_handler, . - default_handler

  .weak dma2_first_irq
  .thumb_set dma2_first_irq, default_handler

/* The end of a test: with interrupts masked, a wait nothing can end. */
  .thumb_func
  .global done
  .type done, %function
done:
  cpsid i
5:
  b 5b
  .size done, . - done
