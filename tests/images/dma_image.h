/* What the DMA test images share: a small driver of one DMA channel (F1) or stream (F4)
   for memory-to-memory transfers, the clock enables, SysTick as a cycle counter, and the
   panel on FSMC bank 1 region 4. Both chips' interrupt 56 is DMA2's first (channel 1 on
   the F1, stream 0 on the F4). */
#include <stdint.h>

#define REG(a) (*(volatile uint32_t *)(a))
#define SYST_CSR REG(0xE000E010)
#define SYST_RVR REG(0xE000E014)
#define SYST_CVR REG(0xE000E018)
#define NVIC_ISER1 REG(0xE000E104)
#define DMA_IRQ 56U

#define DMA_TC 1U /* the flags as these images name them */
#define DMA_HT 2U
#define DMA_TE 4U
#define DMA_TCIE 1U /* and the interrupt enables */
#define DMA_HTIE 2U
#define DMA_TEIE 4U

#if defined(PLATFORM_F1)
#define RCC_AHBENR REG(0x40021014)
#define RCC_APB2ENR REG(0x40021018)
#define DMA1 0x40020000U
#define DMA2 0x40020400U
#define CRC_BASE 0x40023000U
static inline void clocks_on(void) { RCC_AHBENR |= (1U << 0) | (1U << 1) | (1U << 6) | (1U << 8); }
#define DMA_CCR(d, c) REG((d) + 0x08U + 20U * ((c)-1U))
#define DMA_CNDTR(d, c) REG((d) + 0x0CU + 20U * ((c)-1U))
#define DMA_CPAR(d, c) REG((d) + 0x10U + 20U * ((c)-1U))
#define DMA_CMAR(d, c) REG((d) + 0x14U + 20U * ((c)-1U))

/* Channel c (1..7) of controller d: `count` items of `from_size` bytes from `from` to
   `to` (items of `to_size`), each address stepping when asked. */
static inline void dma_start(uint32_t d, unsigned c, const volatile void *from, volatile void *to,
                             uint32_t count, unsigned from_size, unsigned to_size, int from_steps,
                             int to_steps, unsigned irqs, unsigned priority)
{
  static const uint8_t size_code[5] = {0, 0, 1, 0, 2};
  DMA_CCR(d, c) = 0U;
  DMA_CNDTR(d, c) = count;
  DMA_CPAR(d, c) = (uint32_t)from;
  DMA_CMAR(d, c) = (uint32_t)to;
  DMA_CCR(d, c) = (1U << 14) | (priority << 12) | ((uint32_t)size_code[to_size] << 10) |
                  ((uint32_t)size_code[from_size] << 8) | (to_steps ? 1U << 7 : 0U) |
                  (from_steps ? 1U << 6 : 0U) | ((irqs & DMA_TEIE) ? 1U << 3 : 0U) |
                  ((irqs & DMA_HTIE) ? 1U << 2 : 0U) | ((irqs & DMA_TCIE) ? 1U << 1 : 0U) | 1U;
}
static inline unsigned dma_flags(uint32_t d, unsigned c)
{
  const uint32_t f = REG(d) >> (4U * (c - 1U));
  return ((f & 2U) ? DMA_TC : 0U) | ((f & 4U) ? DMA_HT : 0U) | ((f & 8U) ? DMA_TE : 0U);
}
static inline void dma_clear(uint32_t d, unsigned c) { REG(d + 4U) = 1U << (4U * (c - 1U)); }
static inline uint32_t dma_left(uint32_t d, unsigned c) { return DMA_CNDTR(d, c); }
static inline int dma_enabled(uint32_t d, unsigned c) { return (int)(DMA_CCR(d, c) & 1U); }
static inline void dma_stop(uint32_t d, unsigned c) { DMA_CCR(d, c) &= ~1U; }

/* The panel's bus: D0..D15, NOE, NWE, A15 and NE4 as alternate-function push-pull
   outputs (CNF 10, MODE 11). */
static inline void port_af(uint32_t port, uint16_t pins)
{
  for (unsigned pin = 0; pin < 16U; ++pin)
    if (pins & (1U << pin)) {
      volatile uint32_t *cr = &REG(port + (pin < 8U ? 0x00U : 0x04U));
      const unsigned shift = 4U * (pin & 7U);
      *cr = (*cr & ~(0xFU << shift)) | (0xBU << shift);
    }
}
static inline void bus_pins(void)
{
  RCC_APB2ENR |= (1U << 5) | (1U << 6) | (1U << 8); /* IOPD, IOPE, IOPG */
  port_af(0x40011400U, 0xC733U);
  port_af(0x40011800U, 0xFF80U);
  port_af(0x40012000U, 0x1020U);
}
#else
#define RCC_AHB1ENR REG(0x40023830)
#define RCC_AHB3ENR REG(0x40023838)
#define DMA1 0x40026000U
#define DMA2 0x40026400U
#define CRC_BASE 0x40023000U
static inline void clocks_on(void)
{
  RCC_AHB1ENR |= (1U << 21) | (1U << 22) | (1U << 12) | (1U << 3) | (1U << 4) | (1U << 6);
  RCC_AHB3ENR |= 1U;
}
#define DMA_SCR(d, s) REG((d) + 0x10U + 0x18U * (s))
#define DMA_SNDTR(d, s) REG((d) + 0x14U + 0x18U * (s))
#define DMA_SPAR(d, s) REG((d) + 0x18U + 0x18U * (s))
#define DMA_SM0AR(d, s) REG((d) + 0x1CU + 0x18U * (s))
#define DMA_SFCR(d, s) REG((d) + 0x24U + 0x18U * (s))
static const uint8_t flag_shift[4] = {0, 6, 16, 22};
#define DMA_ISR(d, s) REG((d) + ((s) < 4U ? 0x00U : 0x04U))
#define DMA_IFCR(d, s) REG((d) + ((s) < 4U ? 0x08U : 0x0CU))

/* Stream s (0..7) of controller d, memory to memory: PAR is the source, M0AR the
   destination, the FIFO on. The images number streams from 1 as channels: s = c - 1. */
static inline void dma_start(uint32_t d, unsigned c, const volatile void *from, volatile void *to,
                             uint32_t count, unsigned from_size, unsigned to_size, int from_steps,
                             int to_steps, unsigned irqs, unsigned priority)
{
  static const uint8_t size_code[5] = {0, 0, 1, 0, 2};
  const unsigned s = c - 1U;
  DMA_SCR(d, s) = 0U;
  while (DMA_SCR(d, s) & 1U) {
  }
  DMA_IFCR(d, s) = 0x3DU << flag_shift[s % 4U];
  DMA_SNDTR(d, s) = count;
  DMA_SPAR(d, s) = (uint32_t)from;
  DMA_SM0AR(d, s) = (uint32_t)to;
  DMA_SFCR(d, s) = (1U << 2) | 3U; /* DMDIS, threshold full */
  DMA_SCR(d, s) = (priority << 16) | ((uint32_t)size_code[to_size] << 13) |
                  ((uint32_t)size_code[from_size] << 11) | (to_steps ? 1U << 10 : 0U) |
                  (from_steps ? 1U << 9 : 0U) | (2U << 6) | ((irqs & DMA_TCIE) ? 1U << 4 : 0U) |
                  ((irqs & DMA_HTIE) ? 1U << 3 : 0U) | ((irqs & DMA_TEIE) ? 1U << 2 : 0U) | 1U;
}
static inline unsigned dma_flags(uint32_t d, unsigned c)
{
  const unsigned s = c - 1U;
  const uint32_t f = DMA_ISR(d, s) >> flag_shift[s % 4U];
  return ((f & 0x20U) ? DMA_TC : 0U) | ((f & 0x10U) ? DMA_HT : 0U) | ((f & 0x08U) ? DMA_TE : 0U);
}
static inline void dma_clear(uint32_t d, unsigned c)
{
  DMA_IFCR(d, c - 1U) = 0x3DU << flag_shift[(c - 1U) % 4U];
}
static inline uint32_t dma_left(uint32_t d, unsigned c) { return DMA_SNDTR(d, c - 1U); }
static inline int dma_enabled(uint32_t d, unsigned c) { return (int)(DMA_SCR(d, c - 1U) & 1U); }
static inline void dma_stop(uint32_t d, unsigned c) { DMA_SCR(d, c - 1U) &= ~1U; }

/* The panel's bus: the pins on alternate function 12 at high speed. */
static inline void port_af(uint32_t port, uint16_t pins)
{
  for (unsigned pin = 0; pin < 16U; ++pin)
    if (pins & (1U << pin)) {
      REG(port + 0x00U) = (REG(port + 0x00U) & ~(3U << (2U * pin))) | (2U << (2U * pin));
      REG(port + 0x08U) |= 3U << (2U * pin);
      volatile uint32_t *afr = &REG(port + (pin < 8U ? 0x20U : 0x24U));
      *afr = (*afr & ~(0xFU << (4U * (pin & 7U)))) | (12U << (4U * (pin & 7U)));
    }
}
static inline void bus_pins(void)
{
  port_af(0x40020C00U, 0xC733U);
  port_af(0x40021000U, 0xFF80U);
  port_af(0x40021800U, 0x1020U);
}
#endif

/* SysTick counting core cycles down from 2^24 - 1, without its interrupt. */
static inline void cycle_counter(void)
{
  SYST_RVR = 0x00FFFFFFU;
  SYST_CVR = 0U;
  SYST_CSR = 5U;
}
static inline uint32_t cycles_since(uint32_t start) { return (start - SYST_CVR) & 0x00FFFFFFU; }

/* FSMC bank 1 region 4: SRAM, 16 bits, writes on; ADDSET 1, DATAST 2 (a write of four
   HCLK cycles). The panel's register select is A15: commands at 0x6C00FFFE, data at
   0x6C010000. */
#define LCD_REG (*(volatile uint16_t *)0x6C00FFFEU)
#define LCD_RAM (*(volatile uint16_t *)0x6C010000U)
static inline void panel_bus(void)
{
  bus_pins();
  REG(0xA000001CU) = 0x00000201U;
  REG(0xA0000018U) = 0x00001011U;
}
