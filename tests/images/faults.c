/* Faults one after another: each case faults, its handler notes what the core reports
   (the exception, the fault status and address registers, the stacked PC and R0) and
   returns to the next case. The configurable faults are enabled, so each comes to its own
   handler. */
#include "test_image.h"

struct seen
{
  uint32_t exception, cfsr, hfsr, mmfar, bfar, pc, r0;
};
volatile struct seen seen[32];
volatile uint32_t count;

void next_case(void);

void note(const uint32_t *frame, uint32_t exception)
{
  volatile struct seen *s = &seen[count];
  s->exception = exception & 0x1FFU;
  s->cfsr = SCB_CFSR;
  s->hfsr = SCB_HFSR;
  s->mmfar = SCB_MMFAR;
  s->bfar = SCB_BFAR;
  s->pc = frame[6];
  s->r0 = frame[0];
  SCB_CFSR = s->cfsr; /* write one to clear */
  SCB_HFSR = s->hfsr;
  count = count + 1;
  ((uint32_t *)frame)[6] = (uint32_t)next_case & ~1U;
  ((uint32_t *)frame)[7] = 1U << 24; /* Thumb, no IT state */
}

#define FAULT_HANDLER(name)                                                                                  \
  __attribute__((naked)) void name(void)                                                                     \
  {                                                                                                          \
    __asm volatile("tst lr, #4\n ite eq\n mrseq r0, msp\n mrsne r0, psp\n mrs r1, ipsr\n b note\n");         \
  }
FAULT_HANDLER(HardFault_Handler)
FAULT_HANDLER(MemManage_Handler)
FAULT_HANDLER(BusFault_Handler)
FAULT_HANDLER(UsageFault_Handler)

/* A branch to where no code can be, as a wild function pointer would. */
#define WILD(n, target)                                                                                      \
  __attribute__((naked)) void wild_##n(void) { __asm volatile("ldr r0, =" #target "\n bx r0\n .ltorg\n"); }
WILD(0, 0x40000001)
WILD(1, 0x40021001)
WILD(2, 0x464C457F)
WILD(3, 0x50000001)
WILD(4, 0x5FFFFFF1)
WILD(5, 0xA0000001)
WILD(6, 0xE0001001)
WILD(7, 0xE000ED01)
WILD(8, 0x30000001)

/* The core's own faults, each at a global label (at_<name>) the test finds, after two
   instructions that leave R0 = 2 if they ran once. */
#define AT(name, setup, insn)                                                                                \
  __attribute__((naked)) void case_##name(void)                                                              \
  {                                                                                                          \
    __asm volatile(setup "\n movs r0, #1\n adds r0, #1\n .global at_" #name "\nat_" #name ": " insn          \
                         "\n bx lr\n .ltorg\n");                                                             \
  }
AT(udf, "", "udf #1")
AT(bkpt, "", "bkpt #3")
AT(mcr, "movs r1, #0", "mcr p0, 0, r1, c0, c0, 0")
AT(load, "ldr r2, =0x30000000", "ldr r1, [r2, #4]")
AT(store, "ldr r2, =0x30000000", "str r0, [r2, #8]")
AT(ldrex, "ldr r2, =0x20000001", "ldrex r1, [r2]")
AT(ldrd, "ldr r2, =0x20000002", "ldrd r1, r3, [r2]")
AT(ldm, "ldr r2, =0x20000002", "ldmia r2!, {r1, r3}")
AT(stm, "ldr r2, =0x20000006", "stmdb r2, {r1, r3}")
AT(div0, "movs r1, #0", "sdiv r3, r0, r1")
/* With CCR.UNALIGN_TRP set (by next_case, in force at the call), a plain unaligned load. */
AT(unaligned, "ldr r2, =0x20000002", "ldr r1, [r2]")
/* A branch that leaves the Thumb state: the fault comes at the target, not the branch. */
__attribute__((naked)) void case_invstate(void)
{
  __asm volatile("ldr r1, =at_invstate\n bic r1, r1, #1\n bx r1\n .ltorg\n"
                 ".global at_invstate\n .thumb_func\nat_invstate: nop\n bx lr\n");
}
/* SVC under PRIMASK cannot be taken: a HardFault, the SVC's own return address stacked. */
__attribute__((naked)) void case_svc_masked(void)
{
  __asm volatile("cpsid i\n svc #1\n .global at_after_svc\nat_after_svc: cpsie i\n bx lr\n");
}
/* A UsageFault in a handler of the same priority (SVCall, 0) escalates to HardFault. */
__attribute__((naked)) void case_svc_udf(void) { __asm volatile("svc #2\n bx lr\n"); }
__attribute__((naked)) void SVC_Handler(void)
{
  __asm volatile("movs r0, #1\n adds r0, #1\n .global at_svc_udf\nat_svc_udf: udf #2\n bx lr\n");
}

typedef void (*case_fn)(void);
/* case_svc_udf last: its HardFault returns to Thread mode through SVCall's frame. */
static const case_fn cases[] = {
    wild_0,   wild_1,   wild_2,    wild_3,         wild_4,        wild_5,          wild_6,       wild_7,
    wild_8,   case_udf, case_bkpt, case_mcr,       case_load,     case_store,      case_ldrex,   case_ldrd,
    case_ldm, case_stm, case_div0, case_unaligned, case_invstate, case_svc_masked, case_svc_udf,
};

void next_case(void)
{
  for (;;) {
    __asm volatile("cpsie i" ::: "memory");
    SCB_CCR = (SCB_CCR & ~(1U << 3)) | (1U << 4); /* DIV_0_TRP, no UNALIGN_TRP */
    const uint32_t i = count;
    if (i >= sizeof cases / sizeof cases[0])
      done();
    if (cases[i] == case_unaligned)
      SCB_CCR |= 1U << 3; /* UNALIGN_TRP */
    cases[i]();
    seen[i].exception = 0; /* it returned: no fault */
    count = i + 1;
  }
}

int main(void)
{
  SCB_SHCSR |= 7U << 16; /* MEMFAULTENA, BUSFAULTENA, USGFAULTENA */
  next_case();
  return 0;
}
