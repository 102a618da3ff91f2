/* Straight runs and loops of exact instruction content, each measured with the DWT's cycle
   counter: the read before it (a load after a NOP, two cycles), a NOP, the body, the read
   after it. measured[] keeps each count in the order of the test's table. */
#include "test_image.h"

#define DEMCR REG(0xE000EDFC)
#define DWT_CTRL REG(0xE0001000)
#define DWT_CYCCNT REG(0xE0001004)

volatile uint32_t measured[40];
volatile uint32_t count;
uint32_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
void *self_pointer = &self_pointer;

#if defined(PLATFORM_F4)
#define CLOBBERS                                                                                             \
  "r0", "r1", "r4", "r5", "r6", "r8", "r9", "r10", "lr", "cc", "memory", "s0", "s1", "s2", "s16", "s17",     \
      "s18", "s19"
#else
#define CLOBBERS "r0", "r1", "r4", "r5", "r6", "r8", "r9", "r10", "lr", "cc", "memory"
#endif

/* The cycles of `body` with operands %3 and %4. */
#define MEASURE(body, a, b)                                                                                  \
  do {                                                                                                       \
    uint32_t t0, t1;                                                                                         \
    __asm volatile(".balign 4\n nop\n ldr %0, [%2]\n nop\n" body "\n ldr %1, [%2]\n"                         \
                   : "=&r"(t0), "=&r"(t1)                                                                    \
                   : "r"(&DWT_CYCCNT), "r"(a), "r"(b)                                                        \
                   : CLOBBERS);                                                                              \
    measured[count++] = t1 - t0 - 3U;                                                                        \
  } while (0)

#define REPEAT4(x) x "\n" x "\n" x "\n" x "\n"

/* A leaf, and a function with a frame, of known content for the calls. */
__attribute__((naked, noinline)) void leaf(void) { __asm volatile("bx lr"); }
__attribute__((naked, noinline)) void framed(void) { __asm volatile("push {r4, lr}\n pop {r4, pc}"); }

/* After the floating-point unit is on: its registers are saved on entry. */
__attribute__((noinline)) static void run_cases(void)
{
  uint32_t *w = words;

  MEASURE("", 0, 0);
  MEASURE(REPEAT4("adds r0, #1") REPEAT4("adds r0, #1"), 0, 0);
  MEASURE(REPEAT4("muls r0, r1, r0"), 0, 0);
  MEASURE(REPEAT4("mla r0, r1, r4, r0"), 0, 0);
  MEASURE(REPEAT4("umull r0, r1, r4, r5"), 0, 0);
  MEASURE(REPEAT4("ldr r0, [%3]\n nop"), w, 0);
  MEASURE("ldr r0, [%3]\n ldr r1, [%3, #4]\n ldr r4, [%3, #8]\n ldr r5, [%3, #12]", w, 0);
  MEASURE("ldr r0, [%3]\n ldr r0, [r0]\n ldr r0, [r0]\n ldr r0, [r0]", &self_pointer, 0);
  MEASURE(REPEAT4("str r0, [%3]"), w, 0);
  MEASURE("ldr r0, [%3]\n str r0, [%3, #4]\n ldr r1, [%3]\n str r1, [%3, #4]", w, 0);
  MEASURE("ldrd r0, r1, [%3]\n strd r0, r1, [%3, #8]", w, 0);
  MEASURE("ldm %3, {r0, r1, r4, r5}", w, 0);
  MEASURE("ldm %3, {r0, r1, r4, r5, r6, r8, r9, r10}", w, 0);
  MEASURE("stm %3, {r0, r1, r4, r5}", w, 0);
  MEASURE("stm %3, {r0, r1, r4, r5, r6, r8, r9, r10}", w, 0);
  MEASURE("push {r4, r5, r6, r8}\n pop {r4, r5, r6, r8}", 0, 0);
  MEASURE("b 1f\n nop\n 1:", 0, 0);
  MEASURE("b 1f\n .balign 4\n 1: add.w r0, r0, #1", 0, 0);
  MEASURE("b 1f\n .balign 4\n nop\n 1: add.w r0, r0, #1", 0, 0);
  MEASURE("cmp r0, r0\n bne 1f\n nop\n nop\n 1:", 0, 0);
  MEASURE("cmp r0, r0\n beq 1f\n nop\n nop\n 1:", 0, 0);
  MEASURE("movs r0, #0\n cbz r0, 1f\n nop\n nop\n 1:", 0, 0);
  MEASURE("movs r0, #1\n tbb [pc, r0]\n 2: .byte (3f - 2b) / 2, (4f - 2b) / 2\n 3: nop\n 4: nop", 0, 0);
  MEASURE("bl leaf\n nop", 0, 0);
  MEASURE("bl framed\n nop", 0, 0);
  MEASURE("mov r0, %3\n 1: subs r0, #1\n bne 1b", 10, 0);
  MEASURE("udiv r0, %3, %4", 1, 100);
  MEASURE("udiv r0, %3, %4", 1000, 10);
  MEASURE("udiv r0, %3, %4", 0xFFFFFFFFU, 1);
  MEASURE("sdiv r0, %3, %4", -1000000, 3);
  MEASURE("adds r0, #1\n it eq\n moveq r1, r4", 0, 0);
  MEASURE("add.w r0, r0, #1\n it eq\n moveq r1, r4", 0, 0);
#if defined(PLATFORM_F4)
  MEASURE(REPEAT4("vadd.f32 s0, s1, s2"), 0, 0);
  MEASURE("vmla.f32 s0, s1, s2\n vmla.f32 s0, s1, s2", 0, 0);
  MEASURE("vdiv.f32 s0, s1, s2", 0, 0);
  MEASURE("vsqrt.f32 s0, s1", 0, 0);
  MEASURE("vldr s0, [%3]\n vstr s0, [%3, #4]", w, 0);
  MEASURE("vpush {s16-s19}\n vpop {s16-s19}", 0, 0);
#endif
}

int main(void)
{
#if defined(PLATFORM_F4)
  SCB_CPACR |= 0xFU << 20; /* CP10 and CP11: the floating-point unit */
#endif
  DEMCR |= 1U << 24;
  DWT_CTRL |= 1U;
  run_cases();
  return 0;
}
