/* A start-up in assembly with its vector table at the start of .text and no size of its
   own, as many projects write it: the core's entries and the first IRQ. */
    .syntax unified
    .thumb

    .section .text.vectors, "ax"
    .global vector_table
vector_table:
    .word _estack
    .word reset_entry
    .word park           /* NMI */
    .word park           /* HardFault */
    .word park
    .word park
    .word park
    .word 0, 0, 0, 0
    .word park           /* SVCall */
    .word park
    .word 0
    .word park           /* PendSV */
    .word park           /* SysTick */
    .word park           /* IRQ 0 */

    .text
    .thumb_func
    .global reset_entry
reset_entry:
    ldr r0, =_sidata
    ldr r1, =_sdata
    ldr r2, =_edata
1:  cmp r1, r2
    bhs 2f
    ldr r3, [r0], #4
    str r3, [r1], #4
    b 1b
2:  bl main
    b done

    .thumb_func
park:
    b park
