/* Flash programming as the manuals give it: the keys, an erase of the last page (F103,
   2 KiB) or sector (F407, sector 7, 128 KiB), settings programmed (half-words on the F103,
   words at x32 on the F407) and read back after a system reset; code programmed into the
   flash and called, then erased, programmed again and called again (the new code runs);
   the errors: a half-word over one not erased (PGERR) on the F103, a store of the wrong
   width (PGPERR) on the F407, which programs by clearing bits. The second boot ends with a
   store to the flash without PG: a bus error on the F103, PGSERR on the F407. */
#include "test_image.h"

#define FLASH_KEYR REG(0x40022004 + FLASH_OFFSET)
#define FLASH_SR REG(0x4002200C + FLASH_OFFSET)
#define FLASH_CR REG(0x40022010 + FLASH_OFFSET)
#if defined(PLATFORM_F1)
#define FLASH_OFFSET 0U
#define FLASH_AR REG(0x40022014)
#define AREA 0x0807F800U
#define BSY (1U << 0)
#define EOP (1U << 5)
#define PGERR (1U << 2)
#define CR_PG (1U << 0)
#define LOCK (1U << 7)
typedef uint16_t unit;
#else
#define FLASH_OFFSET 0x1C00U /* 0x40023C00 */
#define AREA 0x08060000U
#define BSY (1U << 16)
#define EOP (1U << 0)
#define PGPERR (1U << 6)
#define PGSERR (1U << 7)
#define PSIZE_X32 (2U << 8)
#define CR_PG ((1U << 0) | PSIZE_X32)
#define LOCK (1U << 31)
typedef uint32_t unit;
#endif

static const unit settings[4] = {(unit)0x1111A5A5U, (unit)0x22225A5AU, (unit)0x33330001U, (unit)0x44440002U};

__attribute__((section(".noinit"))) volatile uint32_t boots;
volatile uint32_t locked_before, locked_after_keys, eop_seen, first_call, second_call, error_bits, anded;
volatile uint32_t settings_after[4], reached_plain_store, plain_store_flags;

static void wait(void)
{
  while (FLASH_SR & BSY)
    ;
}

static void erase(void)
{
#if defined(PLATFORM_F1)
  FLASH_CR = 1U << 1; /* PER */
  FLASH_AR = AREA;
  FLASH_CR = (1U << 1) | (1U << 6); /* PER, STRT */
#else
  FLASH_CR = PSIZE_X32 | (1U << 1) | (7U << 3) | (1U << 24);              /* SER, sector 7, EOPIE */
  FLASH_CR = PSIZE_X32 | (1U << 1) | (7U << 3) | (1U << 24) | (1U << 16); /* STRT */
#endif
  wait();
  eop_seen |= FLASH_SR & EOP;
  FLASH_SR = EOP;
  FLASH_CR = 0U;
}

static void program(volatile unit *at, const unit *values, int n)
{
  FLASH_CR = CR_PG;
  for (int i = 0; i < n; ++i) {
    at[i] = values[i];
    wait();
  }
  FLASH_CR = 0U;
}

static int call(void)
{
  int (*fn)(void) = (int (*)(void))((AREA + 0x100U) | 1U);
  return fn();
}

int main(void)
{
  boots = boots + 1;
  volatile unit *area = (volatile unit *)AREA;
  if (boots > 1) {
    for (int i = 0; i < 4; ++i)
      settings_after[i] = area[i];
    reached_plain_store = 1U;
    area[8] = 0U; /* no PG */
#if !defined(PLATFORM_F1)
    plain_store_flags = FLASH_SR & 0xF3U;
#endif
    return 0;
  }
  locked_before = FLASH_CR & LOCK;
  FLASH_KEYR = 0x45670123U;
  FLASH_KEYR = 0xCDEF89ABU;
  locked_after_keys = FLASH_CR & LOCK;

  /* movs r0, #42; bx lr, then movs r0, #7; bx lr */
#if defined(PLATFORM_F1)
  static const unit code42[2] = {0x202A, 0x4770}, code7[2] = {0x2007, 0x4770};
#else
  static const unit code42[1] = {0x4770202AU}, code7[1] = {0x47702007U};
#endif
  erase();
  program((volatile unit *)(AREA + 0x100U), code42, (int)(sizeof code42 / sizeof code42[0]));
  first_call = (uint32_t)call();
  erase();
  program((volatile unit *)(AREA + 0x100U), code7, (int)(sizeof code7 / sizeof code7[0]));
  second_call = (uint32_t)call();

  program(area, settings, 4);
#if defined(PLATFORM_F1)
  static const unit over = 0x1234;
  program(area, &over, 1); /* not erased: PGERR, nothing programmed */
  error_bits = FLASH_SR & PGERR;
  FLASH_SR = PGERR;
#else
  static const unit clear_high = 0x0000FFFFU;
  program(area + 4, &settings[0], 1);
  program(area + 4, &clear_high, 1); /* over programmed bits: only clears */
  anded = area[4];
  FLASH_CR = CR_PG;
  *(volatile uint16_t *)(AREA + 0x40U) = 0x1234; /* a half-word at x32 */
  wait();
  error_bits = FLASH_SR & PGPERR;
  FLASH_SR = PGPERR;
  FLASH_CR = 0U;
#endif
  FLASH_CR = LOCK;
  SCB_AIRCR = 0x05FA0004U;
  for (;;)
    __asm volatile("nop");
}
