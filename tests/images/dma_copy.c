/* Memory-to-memory transfers on DMA2's first channel (stream 0 on the F4): 64 words from
   the flash to the SRAM with the half- and whole-transfer interrupts taken while main
   sleeps; bytes to words (cut and zero-extended on the F1, packed on the F4); a
   transfer of low priority overtaken by one of high priority; a source where nothing is
   mapped; on the F4, DMA1 asked for memory to memory; a function in the SRAM, run, then
   overwritten by the DMA and run again. */
#include "dma_image.h"

void done(void);

const uint32_t source[64] = {
    0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F, 0x10111213, 0x14151617, 0x18191A1B, 0x1C1D1E1F,
    0x20212223, 0x24252627, 0x28292A2B, 0x2C2D2E2F, 0x30313233, 0x34353637, 0x38393A3B, 0x3C3D3E3F,
    0xDEADBEEF, 0xCAFEF00D, 0x8BADF00D, 0xFEEDFACE, 0x0BADC0DE, 0xFACEB00C, 0xD15EA5E5, 0xBAADF00D,
    0x00000000, 0xFFFFFFFF, 0x80000000, 0x00000001, 0x7FFFFFFF, 0xFFFFFFFE, 0x55555555, 0xAAAAAAAA,
    0x13579BDF, 0x2468ACE0, 0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x66666666, 0x77777777,
    0x88888888, 0x99999999, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD, 0xEEEEEEEE, 0x01234567, 0x89ABCDEF,
    0xF0E1D2C3, 0xB4A59687, 0x78695A4B, 0x3C2D1E0F, 0x0F1E2D3C, 0x4B5A6978, 0x8796A5B4, 0xC3D2E1F0,
    0x10203040, 0x50607080, 0x90A0B0C0, 0xD0E0F000, 0x12121212, 0x34343434, 0x56565656, 0x78787878,
};
uint32_t copy[64];
static const uint8_t bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
uint32_t widened[8];
static const uint16_t halves[400] = {[0 ... 399] = 0x5A5A};
uint16_t slow_copy[400];
uint16_t fast_copy[4];

volatile uint32_t events;         /* interrupts taken */
volatile uint32_t event_flags[4]; /* the flags each saw */
volatile uint32_t event_left[4];  /* and the count left */
volatile uint32_t copy_left, copy_enabled;
volatile uint32_t slow_left_when_fast_done, fast_flags;
volatile uint32_t error_flags, error_enabled;
volatile uint32_t dma1_flags, dma1_enabled;
/* movs r0, #1; bx lr, and the same returning 2. */
__attribute__((aligned(4))) static const uint16_t returns_two[2] = {0x2002, 0x4770};
__attribute__((aligned(4))) uint16_t ram_code[2];
volatile uint32_t code_before, code_after;

static uint32_t call_ram_code(void)
{
  __asm volatile("dsb\n isb" ::: "memory");
  return ((uint32_t(*)(void))((uint32_t)ram_code | 1U))();
}

void dma2_first_irq(void)
{
  const unsigned f = dma_flags(DMA2, 1);
  if (events < 4U) {
    event_flags[events] = f;
    event_left[events] = dma_left(DMA2, 1);
  }
  events = events + 1U;
  dma_clear(DMA2, 1);
}

static void sleep_until_events(uint32_t n)
{
  while (events < n)
    __asm volatile("wfi");
}

int main(void)
{
  clocks_on();
  NVIC_ISER1 = 1U << (DMA_IRQ - 32U);

  dma_start(DMA2, 1, source, copy, 64, 4, 4, 1, 1, DMA_TCIE | DMA_HTIE, 0);
  sleep_until_events(2);
  copy_left = dma_left(DMA2, 1);
  copy_enabled = (uint32_t)dma_enabled(DMA2, 1);
  dma_stop(DMA2, 1);

  /* Bytes into words, the words' addresses stepping: eight items on the F1, two words'
     worth of bytes packed on the F4. */
  dma_start(DMA2, 1, bytes, widened, 8, 1, 4, 1, 1, 0, 0);
  while (!(dma_flags(DMA2, 1) & DMA_TC)) {
  }
  dma_stop(DMA2, 1);
  dma_clear(DMA2, 1);

  /* A long transfer of low priority, then a short one of very high priority: the short one
     is done first, the long one goes on after. */
  dma_start(DMA2, 2, halves, slow_copy, 400, 2, 2, 1, 1, 0, 0);
  dma_start(DMA2, 3, halves, fast_copy, 4, 2, 2, 1, 1, 0, 3);
  while (!(dma_flags(DMA2, 3) & DMA_TC)) {
  }
  slow_left_when_fast_done = dma_left(DMA2, 2);
  fast_flags = dma_flags(DMA2, 3);
  while (!(dma_flags(DMA2, 2) & DMA_TC)) {
  }
  dma_stop(DMA2, 2);
  dma_stop(DMA2, 3);

  /* Nothing is mapped at 0x30000000: a transfer error, the channel disabled. */
  dma_start(DMA2, 4, (const void *)0x30000000U, copy, 4, 4, 4, 1, 1, 0, 0);
  while (!(dma_flags(DMA2, 4) & (DMA_TE | DMA_TC))) {
  }
  error_flags = dma_flags(DMA2, 4);
  error_enabled = (uint32_t)dma_enabled(DMA2, 4);

  ram_code[0] = 0x2001;
  ram_code[1] = 0x4770;
  code_before = call_ram_code();
  dma_start(DMA2, 5, returns_two, ram_code, 1, 4, 4, 1, 1, 0, 0);
  while (!(dma_flags(DMA2, 5) & (DMA_TE | DMA_TC))) {
  }
  code_after = call_ram_code();

#if defined(PLATFORM_F4)
  /* DMA1's peripheral port reaches only APB1: memory to memory there is an error. */
  dma_start(DMA1, 1, source, widened, 4, 4, 4, 1, 1, 0, 0);
  while (!(dma_flags(DMA1, 1) & (DMA_TE | DMA_TC))) {
  }
  dma1_flags = dma_flags(DMA1, 1);
  dma1_enabled = (uint32_t)dma_enabled(DMA1, 1);
#endif
  return 0;
}
