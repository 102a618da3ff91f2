/* The memory protection unit, on a start-up and vector table of this image's own. main
   sets up five regions (the last two through the alias registers, in one STM), reads them
   back, and runs its cases one after another, each from privileged Thread mode with the
   MPU on and PRIVDEFENA set. A case that faults comes to note(), which keeps what the core
   reports and resumes with the next case on a fresh frame (a frame the MPU refused to
   stack or unstack is never read). On a core without an MPU the registers are written as
   a firmware unaware of that would, and the one store it protects lands. */
#include <stdint.h>

#define REG(a) (*(volatile uint32_t *)(a))
#define SCB_ICSR REG(0xE000ED04)
#define SCB_SHPR1 REG(0xE000ED18)
#define SCB_SHPR2 REG(0xE000ED1C)
#define SCB_SHCSR REG(0xE000ED24)
#define SCB_CFSR REG(0xE000ED28)
#define SCB_HFSR REG(0xE000ED2C)
#define SCB_MMFAR REG(0xE000ED34)
#define MPU_TYPE REG(0xE000ED90)
#define MPU_CTRL REG(0xE000ED94)
#define MPU_RNR REG(0xE000ED98)
#define MPU_RBAR REG(0xE000ED9C)
#define MPU_RASR REG(0xE000EDA0)

#define CTRL_ENABLE 1U
#define CTRL_PRIVDEFENA 4U
#define MEMFAULTENA (1U << 16)
#define RBAR_VALID (1U << 4)
#define RASR(xn, ap, tex_s_c_b, srd, size_log2)                                                              \
  (((xn) << 28) | ((ap) << 24) | ((tex_s_c_b) << 16) | ((srd) << 8) | (((size_log2)-1U) << 1) | 1U)
#define PERIPHERAL 0x40023800U /* RCC: covered by no region */

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];

struct seen
{
  uint32_t exception, cfsr, hfsr, mmfar, pc, shcsr;
};
volatile struct seen seen[20];
volatile uint32_t count;
volatile uint32_t mpu_type, ctrl_read, readback[10];
volatile uint32_t nmi_ran, nmi_read, svc_action;

/* Region 2: privileged read/write, unprivileged read-only, over the SRAM's full access. */
uint32_t ro_buf[64] __attribute__((aligned(256)));
/* Region 3: no access at all, its first four sub-regions disabled (the SRAM's rule there). */
uint32_t guard[64] __attribute__((aligned(256)));
/* Code in the SRAM: `movs r0, #42; bx lr`, in region 4 (executable) and in the SRAM's
   execute-never region. */
uint16_t ram_code[16] __attribute__((aligned(32))) = {0x202A, 0x4770};
uint16_t ram_code_xn[16] __attribute__((aligned(32))) = {0x202A, 0x4770};
volatile uint32_t ram_result;

void next_case(void);
__attribute__((noreturn, noinline)) void done(void)
{
  __asm volatile("cpsid i" ::: "memory");
  for (;;)
    __asm volatile("");
}

/* The main stack next_case resumes on, one and then the other: never the one the handler
   runs on. */
static uint32_t stacks[2][128] __attribute__((aligned(8)));
static uint32_t stack_flip;

/* Keeps what the core reports, and returns the frame that resumes next_case. */
uint32_t *note(const uint32_t *frame, uint32_t exception)
{
  volatile struct seen *s = &seen[count];
  const uint32_t cfsr = SCB_CFSR;
  s->exception = exception & 0x1FFU;
  s->cfsr = cfsr;
  s->hfsr = SCB_HFSR;
  s->mmfar = SCB_MMFAR;
  s->shcsr = SCB_SHCSR;
  s->pc = (cfsr & (3U << 3)) ? 0 : frame[6]; /* MSTKERR, MUNSTKERR: no frame there */
  SCB_CFSR = cfsr;
  SCB_HFSR = s->hfsr;
  count = count + 1;
  stack_flip ^= 1U;
  uint32_t *resume = &stacks[stack_flip][128 - 8];
  for (int i = 0; i < 6; ++i)
    resume[i] = 0;
  resume[6] = (uint32_t)next_case & ~1U;
  resume[7] = 1U << 24;
  return resume;
}

/* Privileged Thread mode on the main stack, at the resume frame. */
__attribute__((naked)) void Fault_Handler(void)
{
  __asm volatile(
      "tst lr, #4\n ite eq\n mrseq r0, msp\n mrsne r0, psp\n mrs r1, ipsr\n bl note\n"
      "msr msp, r0\n movs r0, #0\n msr control, r0\n isb\n ldr lr, =0xFFFFFFF9\n bx lr\n .ltorg\n");
}

/* svc_action 2: return to Thread mode with the process stack in the guard region (the
   unstacking case); otherwise back to privileged. */
__attribute__((naked)) void SVC_Handler(void)
{
  __asm volatile("ldr r0, =svc_action\n ldr r1, [r0]\n cmp r1, #2\n beq 1f\n"
                 "movs r0, #0\n msr control, r0\n isb\n bx lr\n"
                 "1: movs r1, #0\n str r1, [r0]\n ldr r0, =guard + 224\n msr psp, r0\n"
                 " ldr lr, =0xFFFFFFFD\n bx lr\n .ltorg\n");
}

/* With HFNMIENA clear the MPU is off here: the guard reads. */
void NMI_Handler(void)
{
  nmi_read = guard[40];
  nmi_ran = 1;
}

/* Each case at a global label (at_<name>) the test finds. `drop` leaves privilege, `svc 0`
   takes it back. */
#define DROP "movs r3, #1\n msr control, r3\n isb\n"
#define CASE(name, body)                                                                                     \
  __attribute__((naked)) void case_##name(void) { __asm volatile(body "\n bx lr\n .ltorg\n"); }
#define AT(name) ".global at_" #name "\nat_" #name ": "

CASE(unpriv_store_ro, "ldr r2, =ro_buf\n movs r0, #5\n" DROP AT(unpriv_store_ro) "str r0, [r2, #8]\n svc #0")
CASE(unpriv_load_ro, "ldr r2, =ro_buf\n" DROP AT(unpriv_load_ro) "ldr r0, [r2, #8]\n svc #0")
CASE(priv_store_ro, "ldr r2, =ro_buf\n movs r0, #7\n" AT(priv_store_ro) "str r0, [r2, #12]")
CASE(xn, "push {lr}\n ldr r0, =ram_code_xn + 1\n blx r0\n pop {pc}")
CASE(exec, "push {lr}\n ldr r0, =ram_code + 1\n blx r0\n ldr r1, =ram_result\n str r0, [r1]\n pop {pc}")
CASE(subregion_on, "ldr r2, =guard\n" AT(subregion_on) "ldr r0, [r2, #160]")
CASE(subregion_off, "ldr r2, =guard\n" AT(subregion_off) "ldr r0, [r2, #16]")
/* Four words from the last disabled sub-region into the first enabled one. */
CASE(straddle, "ldr r2, =guard + 120\n" AT(straddle) "stmia r2, {r0, r1, r3, r4}")
CASE(privdef_on, "ldr r2, =0x40023800\n" AT(privdef_on) "ldr r0, [r2]")
CASE(unpriv_background, "ldr r2, =0x40023800\n" DROP AT(unpriv_background) "ldr r0, [r2]\n svc #0")
CASE(privdef_off, "ldr r1, =0xE000ED94\n movs r0, #1\n str r0, [r1]\n dsb\n isb\n ldr r2, =0x40023800\n" AT(
                      privdef_off) "ldr r0, [r2]")
CASE(memmanage_off, "ldr r1, =0xE000ED24\n ldr r0, [r1]\n bic r0, r0, #0x10000\n str r0, [r1]\n"
                    "ldr r2, =ro_buf\n" DROP AT(memmanage_off) "str r0, [r2, #16]\n svc #0")
CASE(in_nmi, "ldr r1, =0xE000ED04\n mov r0, #0x80000000\n str r0, [r1]\n dsb\n isb\n nop")
/* Under FAULTMASK too. */
CASE(faultmask, "ldr r2, =guard\n cpsid f\n ldr r0, [r2, #160]\n cpsie f")
/* An SVC from unprivileged code whose process stack is in the guard: the frame is refused,
   MemManage (more urgent than SVCall here) comes first and SVCall waits. */
CASE(stacking,
     "ldr r0, =guard + 256\n msr psp, r0\n movs r3, #3\n msr control, r3\n isb\n" AT(stacking) "svc #1")
CASE(unstacking, "ldr r0, =svc_action\n movs r1, #2\n str r1, [r0]\n svc #2")

typedef void (*case_fn)(void);
static const case_fn cases[] = {
    case_unpriv_store_ro, case_unpriv_load_ro, case_priv_store_ro, case_xn,         case_exec,
    case_subregion_on,    case_subregion_off,  case_straddle,      case_privdef_on, case_unpriv_background,
    case_privdef_off,     case_memmanage_off,  case_in_nmi,        case_faultmask,  case_stacking,
    case_unstacking,
};

void next_case(void)
{
  for (;;) {
    MPU_CTRL = CTRL_ENABLE | CTRL_PRIVDEFENA;
    SCB_SHCSR |= MEMFAULTENA;
    __asm volatile("dsb\n isb" ::: "memory");
    const uint32_t i = count;
    if (i >= sizeof cases / sizeof cases[0])
      done();
    cases[i]();
    seen[i].exception = 0; /* it returned: no fault */
    count = i + 1;
  }
}

static void set_up_regions(void)
{
  MPU_RNR = 0;
  MPU_RBAR = 0x08000000U;                 /* VALID clear: the region RNR selects */
  MPU_RASR = RASR(0U, 6U, 0x2U, 0U, 19U); /* the flash: read-only, executable, cacheable */
  MPU_RBAR = 0x20000000U | RBAR_VALID | 1U;
  MPU_RASR = RASR(1U, 3U, 0x6U, 0U, 17U); /* the SRAM: full access, execute-never */
  MPU_RBAR = (uint32_t)ro_buf | RBAR_VALID | 2U;
  MPU_RASR = RASR(1U, 2U, 0x6U, 0U, 8U);
  /* Regions 3 and 4 in one store of base/attribute pairs, through RBAR and the alias. */
  const uint32_t pairs[4] = {
      (uint32_t)guard | RBAR_VALID | 3U,
      RASR(1U, 0U, 0x6U, 0x0FU, 8U),
      (uint32_t)ram_code | RBAR_VALID | 4U,
      RASR(0U, 3U, 0x6U, 0U, 5U),
  };
  __asm volatile("ldm %0, {r0-r3}\n stm %1, {r0-r3}" ::"r"(pairs), "r"(0xE000ED9CU)
                 : "r0", "r1", "r2", "r3", "memory");
  for (uint32_t n = 0; n < 5; ++n) {
    MPU_RNR = n;
    readback[2 * n] = MPU_RBAR;
    readback[2 * n + 1] = MPU_RASR;
  }
}

int main(void)
{
  mpu_type = MPU_TYPE;
  if (mpu_type == 0) { /* no MPU: written all the same, and nothing is protected */
    MPU_RBAR = (uint32_t)ro_buf | RBAR_VALID | 2U;
    MPU_RASR = RASR(1U, 2U, 0x6U, 0U, 8U);
    MPU_CTRL = CTRL_ENABLE | CTRL_PRIVDEFENA;
    ctrl_read = MPU_CTRL;
    case_unpriv_store_ro();
    done();
  }
  SCB_SHPR1 = 0;           /* MemManage at priority 0 */
  SCB_SHPR2 = 0x80U << 24; /* SVCall below it */
  set_up_regions();
  MPU_CTRL = CTRL_ENABLE | CTRL_PRIVDEFENA;
  ctrl_read = MPU_CTRL;
  next_case();
  return 0;
}

__attribute__((noreturn)) void Reset_Handler(void)
{
  const uint32_t *src = _sidata;
  for (uint32_t *dst = _sdata; dst < _edata;)
    *dst++ = *src++;
  for (uint32_t *dst = _sbss; dst < _ebss;)
    *dst++ = 0U;
  main();
  done();
}

__attribute__((noreturn)) static void unexpected(void)
{
  for (;;)
    __asm volatile("");
}

typedef void (*vector)(void);
__attribute__((section(".isr_vector"), used)) const vector vector_table[16] = {
    (vector)_estack,
    Reset_Handler,
    NMI_Handler,
    Fault_Handler,
    Fault_Handler,
    Fault_Handler,
    Fault_Handler,
    0,
    0,
    0,
    0,
    SVC_Handler,
    unexpected,
    0,
    unexpected,
    unexpected,
};
