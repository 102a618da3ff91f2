/* Two tasks on stacks of their own, switched as an RTOS kernel does: SVC starts the first
   one on the process stack, SysTick pends PendSV at each tick, and PendSV (the lowest
   priority) saves R4-R11 of the running task on its stack and restores the other's. */
#include "test_image.h"

#define STACK_WORDS 128U
uint32_t stack_a[STACK_WORDS], stack_b[STACK_WORDS];
uint32_t *task_sp[2];
volatile uint32_t current;
volatile uint32_t runs[2], task_control[2], task_stack[2];
volatile uint32_t switches;
volatile uint32_t svc_ipsr, svc_number, pendsv_ipsr;

static uint32_t control(void)
{
  uint32_t v;
  __asm volatile("mrs %0, control" : "=r"(v));
  return v;
}

static void task(uint32_t id)
{
  for (;;) {
    uint32_t sp;
    __asm volatile("mov %0, sp" : "=r"(sp));
    task_stack[id] = sp;
    task_control[id] = control();
    runs[id] = runs[id] + 1;
    if (switches >= 10U)
      done();
  }
}
static void task_a(void) { task(0); }
static void task_b(void) { task(1); }

/* The frame an exception return pops, and R4-R11 below it. */
static uint32_t *initial_frame(uint32_t *stack, void (*entry)(void))
{
  uint32_t *sp = stack + STACK_WORDS - 16U;
  for (int i = 0; i < 16; ++i)
    sp[i] = 0U;
  sp[8 + 5] = (uint32_t)done;        /* LR */
  sp[8 + 6] = (uint32_t)entry & ~1U; /* PC */
  sp[8 + 7] = 1U << 24;              /* xPSR: Thumb */
  return sp;
}

void svc_note(const uint32_t *frame)
{
  uint32_t ipsr;
  __asm volatile("mrs %0, ipsr" : "=r"(ipsr));
  svc_ipsr = ipsr;
  svc_number = ((const uint8_t *)frame[6])[-2];
}

__attribute__((naked)) void SVC_Handler(void)
{
  __asm volatile("mrs r0, msp\n push {lr}\n bl svc_note\n pop {lr}\n"
                 "ldr r0, =task_sp\n ldr r0, [r0]\n ldmia r0!, {r4-r11}\n msr psp, r0\n"
                 "ldr lr, =0xFFFFFFFD\n bx lr\n .ltorg\n");
}

__attribute__((naked)) void PendSV_Handler(void)
{
  __asm volatile("mrs r0, psp\n stmdb r0!, {r4-r11}\n"
                 "ldr r1, =current\n ldr r2, [r1]\n ldr r3, =task_sp\n str r0, [r3, r2, lsl #2]\n"
                 "eor r2, r2, #1\n str r2, [r1]\n ldr r0, [r3, r2, lsl #2]\n ldmia r0!, {r4-r11}\n"
                 "msr psp, r0\n"
                 "mrs r1, ipsr\n ldr r2, =pendsv_ipsr\n str r1, [r2]\n"
                 "ldr r1, =switches\n ldr r2, [r1]\n adds r2, #1\n str r2, [r1]\n bx lr\n .ltorg\n");
}

void SysTick_Handler(void) { SCB_ICSR = 1U << 28; /* PENDSVSET */ }

int main(void)
{
  task_sp[0] = initial_frame(stack_a, task_a);
  task_sp[1] = initial_frame(stack_b, task_b);
  REG(0xE000ED20) = 0xF0F00000U; /* SHPR3: PendSV and SysTick at the lowest priority */
  SYST_RVR = 999U;
  SYST_CVR = 0U;
  SYST_CSR = 7U;
  __asm volatile("svc #42" ::: "memory");
  for (;;) /* not reached: the first task runs */
    __asm volatile("");
}
