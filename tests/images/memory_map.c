/* The memory map around the peripheral blocks: bit-band aliases of the SRAM and of the
   peripherals, the ITM's stimulus port (text before the firmware enables it is lost), the
   debug unit's identity, the flash-size and unique-ID words, and FSMC region 1, enabled at
   reset with nothing on it. Ends with a read of region 2, disabled at reset: a bus error. */
#include "test_image.h"

#define BITBAND_SRAM(a, bit) REG(0x22000000U + (((uint32_t)(a)-0x20000000U) * 32U) + (bit)*4U)
#define BITBAND_PERIPH(a, bit) REG(0x42000000U + (((uint32_t)(a)-0x40000000U) * 32U) + (bit)*4U)

#define DEMCR REG(0xE000EDFC)
#define ITM_PORT0 (*(volatile uint8_t *)0xE0000000)
#define ITM_PORT0_WORD REG(0xE0000000)
#define ITM_TER REG(0xE0000E00)
#define ITM_TCR REG(0xE0000E80)
#define ITM_LAR REG(0xE0000FB0)

#if defined(PLATFORM_F1)
#define GPIO_CLOCK 0x40021018U /* RCC APB2ENR, IOPBEN [3] */
#define GPIO_CLOCK_BIT 3
#define GPIOB_ODR 0x40010C0CU
#define GPIOB_IDR 0x40010C08U
#define FSMC_CLOCK REG(0x40021014) /* AHBENR, FSMCEN [8] */
#define FSMC_CLOCK_BIT (1U << 8)
#define FLASH_SIZE (*(volatile uint16_t *)0x1FFFF7E0)
#define UNIQUE_ID REG(0x1FFFF7E8)
#define OPTION_BYTES REG(0x1FFFF800)
#else
#define GPIO_CLOCK 0x40023830U /* RCC AHB1ENR, GPIOBEN [1] */
#define GPIO_CLOCK_BIT 1
#define GPIOB_ODR 0x40020414U
#define GPIOB_IDR 0x40020410U
#define FSMC_CLOCK REG(0x40023838) /* AHB3ENR, FSMCEN [0] */
#define FSMC_CLOCK_BIT 1U
#define FLASH_SIZE (*(volatile uint16_t *)0x1FFF7A22)
#define UNIQUE_ID REG(0x1FFF7A10)
#define OPTION_BYTES REG(0x1FFFC000)
#endif

volatile uint32_t sram_word;
volatile uint32_t sram_after_set, sram_bit_read, sram_after_clear;
volatile uint32_t clock_word, pin_read;
volatile uint32_t idcode, flash_kib, unique_id, option_bytes;
volatile uint32_t region1_word;
volatile uint32_t reached_region2;

static void itm_puts(const char *s)
{
  for (; *s; ++s) {
    if (!(ITM_TCR & 1U) || !(ITM_TER & 1U))
      return;
    while (ITM_PORT0_WORD == 0U) /* FIFOREADY */
      ;
    ITM_PORT0 = (uint8_t)*s;
  }
}

int main(void)
{
  sram_word = 0x80000000U;
  BITBAND_SRAM(&sram_word, 3) = 1U;
  sram_after_set = sram_word;
  sram_bit_read = BITBAND_SRAM(&sram_word, 31) | (BITBAND_SRAM(&sram_word, 2) << 1);
  BITBAND_SRAM(&sram_word, 31) = 0xFFFFFFFEU; /* only bit 0 of the value counts */
  sram_after_clear = sram_word;

  BITBAND_PERIPH(GPIO_CLOCK, GPIO_CLOCK_BIT) = 1U;
  clock_word = REG(GPIO_CLOCK);
  pb0_output();
  BITBAND_PERIPH(GPIOB_ODR, 0) = 1U;
  pin_read = BITBAND_PERIPH(GPIOB_IDR, 0);

  ITM_PORT0 = 'x';   /* the trace blocks are off: lost */
  DEMCR |= 1U << 24; /* TRCENA */
  ITM_TER = 1U;      /* still locked: ignored */
  ITM_TCR = 1U;
  itm_puts("lost");
  ITM_LAR = 0xC5ACCE55U;
  ITM_TCR = 1U; /* ITMENA */
  ITM_TER = 1U;
  itm_puts("itm ok\n");

  idcode = REG(0xE0042000);
  flash_kib = FLASH_SIZE;
  unique_id = UNIQUE_ID;
  option_bytes = OPTION_BYTES;

  FSMC_CLOCK |= FSMC_CLOCK_BIT;
  region1_word = REG(0x60000000);
  REG(0x60000100) = 0x12345678U; /* into nothing */
  reached_region2 = 1U;
  (void)REG(0x64000000);
  for (;;)
    __asm volatile("nop");
}
