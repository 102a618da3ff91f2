// Register words of the chip implementations, computed on the host from the boards'
// set-up records. Built once per family.
#include <gtest/gtest.h>

#include "regs_calc.h"

namespace {

#if defined(PLATFORM_F1)
// Feeds set-up records and clock figures to the functions that compute register words, and
// compares the results with words written out in hex. Nothing here touches hardware: a merge
// function takes the old register value as an argument and returns the new one, so a test can
// choose what was there before and see which bits survive. The bus, console and most clock checks
// are shared by both families, while the PLL, flash and pin tests are chosen by PLATFORM_F1. Pin
// tests walk a table of rows, then chain calls to show that one set-up leaves other pins alone.
constexpr bool kF1 = true;
#else
constexpr bool kF1 = false;
#endif

// The panel bus: bank 4 settings and timings as the boards set them up.
FSMC_NORSRAM_InitTypeDef panel_bank()
{
  // Zeroing first gives the fields not named below a defined value; the expected words rely on
  // them adding no bits.
  FSMC_NORSRAM_InitTypeDef init = {};
  init.NSBank = FSMC_NORSRAM_BANK4;
  init.DataAddressMux = FSMC_DATA_ADDRESS_MUX_DISABLE;
  init.MemoryType = FSMC_MEMORY_TYPE_SRAM;
  init.MemoryDataWidth = FSMC_NORSRAM_MEM_BUS_WIDTH_16;
  init.WriteOperation = FSMC_WRITE_OPERATION_ENABLE;
  init.ExtendedMode = FSMC_EXTENDED_MODE_ENABLE;
  init.PageSize = FSMC_PAGE_SIZE_NONE;
  return init;
}

FSMC_NORSRAM_TimingTypeDef timing(uint32_t addset, uint32_t addhld, uint32_t datast)
{
  // The fixed values are bus turnaround 0, clock division 16 and data latency 17. The register
  // stores division less 1 and latency less 2, so both appear as F in the read timing word.
  return {addset, addhld, datast, 0, 16, 17, FSMC_ACCESS_MODE_A};
}

TEST(ChipRegs, PanelBusWords)
{
  const FSMC_NORSRAM_InitTypeDef bank = panel_bank();
  const FSMC_NORSRAM_TimingTypeDef read = timing(1, 15, 15);
  const FSMC_NORSRAM_TimingTypeDef write = timing(0, 15, 3);
  // 16-bit SRAM, writes enabled, extended mode; the reserved bit 7 of the reset value kept.
  EXPECT_EQ(fsmc_bcr_word(&bank), 0x00005010U);
  // Starting from 0x30D2, the merge clears bits 13, 6 and 1, sets bit 14 and keeps bits 12, 7 and
  // 4, giving 0x5090. The bank enable bit is not part of the merge, so it is added here to reach
  // 0x5091.
  EXPECT_EQ(fsmc_bcr_merge(0x000030D2U, &bank) | FSMC_BCR_MBKEN, 0x00005091U);
  // A merge replaces every field, whatever was there before.
  EXPECT_EQ(fsmc_bcr_merge(0xFFFFFFFFU, &bank) & FSMC_BCR_FIELDS, 0x00005010U);
  // From the low end: address set-up 1, address hold F, data phase 0F, turnaround 0, then F and F
  // for clock division and latency.
  EXPECT_EQ(fsmc_btr_word(&read), 0x0FF00FF1U);
  // The write timing register has its own merge: bits 20 to 27 stay as they were, F's here and
  // zeros in the next check, while the turnaround field in bits 16 to 19 is cleared.
  EXPECT_EQ(fsmc_bwtr_merge(0x0FFFFFFFU, &write), 0x0FF003F0U);
  EXPECT_EQ(fsmc_bwtr_merge(0U, &write), 0x000003F0U);
}

TEST(ChipRegs, ConsoleAndTick)
{
  // The expected word holds the divisor in sixteenths: 39.0625 x 16 = 625 = 0x271, whole part 0x27
  // and fraction 1.
  struct Case
  {
    uint32_t kernel_hz, baud, brr;
  };
  // 72 MHz / 16 / 115200 = 39.0625; 36 MHz: 19.53, fraction 8.5/16 rounds to 8.
  for (const Case &c : {Case{72000000, 115200, 0x271}, Case{36000000, 115200, 0x138},
                        Case{8000000, 115200, 0x045}, Case{16000000, 9600, 0x683}})
    EXPECT_EQ(usart_brr_word(c.kernel_hz, c.baud), c.brr) << c.kernel_hz << " Hz, " << c.baud << " Bd";

  UART_InitTypeDef port = {115200,          UART_WORDLENGTH_8B,  UART_STOPBITS_1,     UART_PARITY_NONE,
                           UART_MODE_TX_RX, UART_HWCONTROL_NONE, UART_OVERSAMPLING_16};
  EXPECT_EQ(usart_cr1_word(&port), 0x0000000CU); // TE | RE; UE is set afterwards
  // The old value has the stop-bit field and other bits set; one stop bit is code 0, so the field
  // must be cleared and not merely ORed.
  EXPECT_EQ(usart_cr2_word(0x00007800U, &port), 0U);
  port.Parity = UART_PARITY_ODD;
  // The word length counts the parity bit, so 9 bits carry 8 data bits and parity. In the CR1 word
  // below that adds bit 12 for the length, bit 10 for parity on and bit 9 for odd.
  port.WordLength = UART_WORDLENGTH_9B;
  port.StopBits = UART_STOPBITS_2;
  EXPECT_EQ(usart_cr1_word(&port), 0x0000160CU);
  EXPECT_EQ(usart_cr2_word(0U, &port), 0x00002000U);

  // The counter runs from the reload value down through zero, so a period of 72000 ticks needs
  // 71999.
  EXPECT_EQ(systick_reload_value(72000000, 1000), 71999U);
  EXPECT_EQ(systick_reload_value(16000000, 1000), 15999U);
  // The priority sits in the upper four bits of the byte; F0 is the least urgent of the 16 levels.
  EXPECT_EQ(nvic_priority_byte(TICK_INT_PRIORITY), 0xF0U);
  // AIRCR reads back 0xFA05 in the key field; writes need 0x05FA.
  EXPECT_EQ(scb_aircr_prigroup(0xFA050000U, NVIC_PRIORITYGROUP_4), 0x05FA0300U);
  // The reset request is bit 2; the priority grouping 0x300 already in the register has to survive
  // in the same write.
  EXPECT_EQ(scb_aircr_reset(0xFA050300U), 0x05FA0304U);
}

TEST(ChipRegs, ClockTree)
{
  RCC_ClkInitTypeDef clk = {RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 |
                                RCC_CLOCKTYPE_PCLK2,
                            RCC_SYSCLKSOURCE_PLLCLK, RCC_SYSCLK_DIV1, RCC_HCLK_DIV2, RCC_HCLK_DIV1};
  // Each call replaces one divider field in the word it is given and passes the rest through, so
  // the calls can be nested.
  const uint32_t cfgr = rcc_cfgr_ppre2(
      rcc_cfgr_ppre1(rcc_cfgr_hpre(0U, clk.AHBCLKDivider), clk.APB1CLKDivider), clk.APB2CLKDivider);
  // Divide by 2 has the code 100b in both families, but the APB1 field starts at bit 8 on the F1
  // and at bit 10 otherwise.
  EXPECT_EQ(cfgr, kF1 ? 0x00000400U : 0x00001000U);
  EXPECT_EQ(rcc_hclk_hz(72000000, cfgr), 72000000U);
  EXPECT_EQ(rcc_pclk1_hz(72000000, cfgr), 36000000U);
  EXPECT_EQ(rcc_pclk2_hz(72000000, cfgr), 72000000U);
  // With APB1 divided, its timers run at twice PCLK1: 72 MHz / 2 = 36 MHz, doubled to 72 MHz.
  EXPECT_EQ(rcc_apb1_timer_hz(72000000, cfgr), 72000000U);
  // Divider 1 on APB1: the timers run at PCLK1 itself; AHB / 2 and APB2 / 16.
  const uint32_t other =
      rcc_cfgr_ppre2(rcc_cfgr_ppre1(rcc_cfgr_hpre(cfgr, RCC_SYSCLK_DIV2), RCC_HCLK_DIV1), RCC_HCLK_DIV16);
  EXPECT_EQ(rcc_hclk_hz(72000000, other), 36000000U);
  EXPECT_EQ(rcc_apb1_timer_hz(36000000, other), 36000000U);
  EXPECT_EQ(rcc_pclk2_hz(36000000, other), 2250000U);
  EXPECT_EQ(rcc_hclk_hz(72000000, rcc_cfgr_hpre(0U, RCC_SYSCLK_DIV16)), 4500000U);

#if defined(PLATFORM_F1)
  // HSE / 1 x 9; PLLSRC and PLLMUL over a register with other fields set.
  const uint32_t pll = rcc_f1_cfgr_pll(0xFFC0FFFFU, RCC_PLLSOURCE_HSE, RCC_HSE_PREDIV_DIV1, RCC_PLL_MUL9);
  // Bits 16 to 21 are clear in the old value. The HSE source adds bit 16 and x 9 adds code 0111b
  // at bit 18, together 0x1D0000; all the other bits stay set.
  EXPECT_EQ(pll, 0xFFDDFFFFU);
  // Both oscillators are given as 8 MHz, so only the source and pre-divider bits tell the results
  // apart: 8 x 9 = 72 MHz here, 8 / 2 x 9 = 36 MHz next.
  EXPECT_EQ(rcc_f1_pll_hz(pll, 8000000, 8000000), 72000000U);
  EXPECT_EQ(rcc_f1_pll_hz(rcc_f1_cfgr_pll(0, RCC_PLLSOURCE_HSE, RCC_HSE_PREDIV_DIV2, RCC_PLL_MUL9), 8000000,
                          8000000),
            36000000U);
  // From HSI / 2 the HSE pre-divider does not apply.
  EXPECT_EQ(rcc_f1_cfgr_pll(0, RCC_PLLSOURCE_HSI_DIV2, RCC_HSE_PREDIV_DIV2, RCC_PLL_MUL16), 0x00380000U);
  EXPECT_EQ(rcc_f1_pll_hz(0x003C0000U, 8000000, 8000000), 64000000U); // code 1111b: x 16
  // Only the wait-state field changes; bits 4 and 5 of the old value are kept.
  EXPECT_EQ(flash_acr_latency(0x00000030U, FLASH_LATENCY_2), 0x00000032U);
#else
  // 8 MHz / 4 x 72 / 2 = 72 MHz; reserved bit 29 of the reset value 0x24003010 kept.
  const RCC_PLLInitTypeDef pll = {RCC_PLL_ON, RCC_PLLSOURCE_HSE, 4, 72, RCC_PLLP_DIV2, 4};
  const uint32_t word = rcc_f4_pllcfgr(0x24003010U, &pll);
  // M = 4, N = 72 shifted by 6 = 0x1200, the HSE source at bit 22 and Q = 4 at bit 24. P = 2 is
  // code 0 and adds nothing. The old M and N have to be cleared first, or their bits would mix in.
  EXPECT_EQ(word, 0x24401204U);
  EXPECT_EQ(rcc_f4_pll_hz(word, 16000000, 8000000), 72000000U);
  const RCC_PLLInitTypeDef p8 = {RCC_PLL_ON, RCC_PLLSOURCE_HSI, 16, 336, RCC_PLLP_DIV8, 7};
  // Divide by 8 is stored as code 3 at bit 16. The next check reads the word back: 16 MHz / 16 x
  // 336 / 8 = 42 MHz.
  EXPECT_EQ(rcc_f4_pllcfgr(0U, &p8), 0x07035410U);
  EXPECT_EQ(rcc_f4_pll_hz(rcc_f4_pllcfgr(0U, &p8), 16000000, 8000000), 42000000U);
  EXPECT_EQ(flash_acr_latency(0x00000705U, FLASH_LATENCY_2), 0x00000702U);
#endif
}

#if defined(PLATFORM_F1)
// One pin set-up and the register words it must give. Each pin has four bits, pins 0 to 7 in crl
// and 8 to 15 in crh: 3 is a fast push-pull output, B the same driven by a peripheral, 8 an input
// with pull, 4 a floating input and 0 analog.
struct F1Row
{
  const char *what;
  // pins is a mask, and the other three settings apply to each pin in it.
  uint32_t pins, mode, pull, speed;
  // An input's pull direction is chosen through its output bit, so bsrr sets bit n for pull-up and
  // bit n + 16 for pull-down: pin 3 pulled down gives 0x00080000. The output rows ask for a
  // pull-up too and expect 0.
  uint32_t crl, crh, bsrr; // from the reset value 0x44444444 (floating inputs)
};

// Every pin row of both boards' set-up on the F103, and the console pins.
const F1Row kF1Rows[] = {
    {"PE2, PG13 spare", GPIO_PIN_2, GPIO_MODE_OUTPUT_PP, GPIO_PULLUP, GPIO_SPEED_FREQ_HIGH, 0x44444344,
     0x44444444, 0},
    {"PC4 touch select", GPIO_PIN_4, GPIO_MODE_OUTPUT_PP, GPIO_PULLUP, GPIO_SPEED_FREQ_HIGH, 0x44434444,
     0x44444444, 0},
    {"PC5 pen down", GPIO_PIN_5, GPIO_MODE_INPUT, GPIO_PULLUP, 0, 0x44844444, 0x44444444, 0x00000020},
    {"PB0 PB1 PB13 PB15", GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_13 | GPIO_PIN_15, GPIO_MODE_OUTPUT_PP,
     GPIO_PULLUP, GPIO_SPEED_FREQ_HIGH, 0x44444433, 0x34344444, 0},
    {"PB14 touch data in", GPIO_PIN_14, GPIO_MODE_INPUT, GPIO_PULLUP, 0, 0x44444444, 0x48444444, 0x00004000},
    {"PG13 spare", GPIO_PIN_13, GPIO_MODE_OUTPUT_PP, GPIO_PULLUP, GPIO_SPEED_FREQ_HIGH, 0x44444444,
     0x44344444, 0},
    {"PE7..PE15 bus", 0xFF80, GPIO_MODE_AF_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_HIGH, 0xB4444444, 0xBBBBBBBB, 0},
    {"PD bus pins",
     GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_4 | GPIO_PIN_5 | GPIO_PIN_8 | GPIO_PIN_9 | GPIO_PIN_10 | GPIO_PIN_14 |
         GPIO_PIN_15,
     GPIO_MODE_AF_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_HIGH, 0x44BB44BB, 0xBB444BBB, 0},
    {"PG5 PG12 bus", GPIO_PIN_5 | GPIO_PIN_12, GPIO_MODE_AF_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_HIGH, 0x44B44444,
     0x444B4444, 0},
    {"PA9 console out", GPIO_PIN_9, GPIO_MODE_AF_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_HIGH, 0x44444444,
     0x444444B4, 0},
    {"PA10 console in", GPIO_PIN_10, GPIO_MODE_INPUT, GPIO_NOPULL, 0, 0x44444444, 0x44444444, 0},
    {"pull-down input", GPIO_PIN_3, GPIO_MODE_INPUT, GPIO_PULLDOWN, 0, 0x44448444, 0x44444444, 0x00080000},
    {"open-drain 2 MHz", GPIO_PIN_8, GPIO_MODE_OUTPUT_OD, GPIO_NOPULL, GPIO_SPEED_FREQ_LOW, 0x44444444,
     0x44444446, 0},
    {"analog", GPIO_PIN_7, GPIO_MODE_ANALOG, GPIO_NOPULL, 0, 0x04444444, 0x44444444, 0},
};

TEST(ChipRegs, F1PinRows)
{
  for (const F1Row &row : kF1Rows) {
    GPIO_InitTypeDef init = {row.pins, row.mode, row.pull, row.speed};
    // Each row starts again from the reset words, so no row depends on the one before.
    const gpio_f1_words w = gpio_f1_config(0x44444444U, 0x44444444U, &init);
    EXPECT_EQ(w.crl, row.crl) << row.what;
    EXPECT_EQ(w.crh, row.crh) << row.what;
    EXPECT_EQ(w.bsrr, row.bsrr) << row.what;
  }
  // The console's two calls on one register: the second keeps the first pin.
  GPIO_InitTypeDef tx = {GPIO_PIN_9, GPIO_MODE_AF_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_HIGH};
  GPIO_InitTypeDef rx = {GPIO_PIN_10, GPIO_MODE_INPUT, GPIO_NOPULL, 0};
  const gpio_f1_words a = gpio_f1_config(0x44444444U, 0x44444444U, &tx);
  // The second call is given the words from the first, where pin 9 is already B. Pin 10 is written
  // as 4, a floating input, and the B must remain.
  EXPECT_EQ(gpio_f1_config(a.crl, a.crh, &rx).crh, 0x444444B4U);
}
#else
// One pin set-up and the register words it must give. Mode, speed and pull take two bits a pin,
// output type one, and the alternate function four, split into pins 0 to 7 in afr[0] and 8 to 15
// in afr[1]. The bus on pins 7 to 15 therefore has one C in afr[0] and eight in afr[1].
struct F4Row
{
  const char *what;
  uint32_t pins, mode, pull, speed, alternate;
  gpio_f4_words after; // from all-zero registers
};

// Every pin row of the F407 board's set-up, and the console pins.
const F4Row kF4Rows[] = {
    {"PC4 touch select",
     GPIO_PIN_4,
     GPIO_MODE_OUTPUT_PP,
     GPIO_PULLUP,
     GPIO_SPEED_FREQ_HIGH,
     0,
     {0x00000100, 0, 0x00000200, 0x00000100, {0, 0}}},
    {"PC5 pen down", GPIO_PIN_5, GPIO_MODE_INPUT, GPIO_PULLUP, 0, 0, {0, 0, 0, 0x00000400, {0, 0}}},
    {"PB0 PB13 PB15",
     GPIO_PIN_0 | GPIO_PIN_13 | GPIO_PIN_15,
     GPIO_MODE_OUTPUT_PP,
     GPIO_PULLUP,
     GPIO_SPEED_FREQ_HIGH,
     0,
     {0x44000001, 0, 0x88000002, 0x44000001, {0, 0}}},
    {"PB14 touch data in", GPIO_PIN_14, GPIO_MODE_INPUT, GPIO_PULLUP, 0, 0, {0, 0, 0, 0x10000000, {0, 0}}},
    {"PG14 spare",
     GPIO_PIN_14,
     GPIO_MODE_OUTPUT_PP,
     GPIO_PULLUP,
     GPIO_SPEED_FREQ_HIGH,
     0,
     {0x10000000, 0, 0x20000000, 0x10000000, {0, 0}}},
    {"PE7..PE15 bus",
     0xFF80,
     GPIO_MODE_AF_PP,
     GPIO_NOPULL,
     GPIO_SPEED_FREQ_VERY_HIGH,
     GPIO_AF12_FSMC,
     {0xAAAA8000, 0, 0xFFFFC000, 0, {0xC0000000, 0xCCCCCCCC}}},
    {"PD bus pins",
     GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_4 | GPIO_PIN_5 | GPIO_PIN_8 | GPIO_PIN_9 | GPIO_PIN_10 | GPIO_PIN_14 |
         GPIO_PIN_15,
     GPIO_MODE_AF_PP,
     GPIO_NOPULL,
     GPIO_SPEED_FREQ_VERY_HIGH,
     GPIO_AF12_FSMC,
     {0xA02A0A0A, 0, 0xF03F0F0F, 0, {0x00CC00CC, 0xCC000CCC}}},
    {"PG5 PG12 bus",
     GPIO_PIN_5 | GPIO_PIN_12,
     GPIO_MODE_AF_PP,
     GPIO_NOPULL,
     GPIO_SPEED_FREQ_VERY_HIGH,
     GPIO_AF12_FSMC,
     {0x02000800, 0, 0x03000C00, 0, {0x00C00000, 0x000C0000}}},
    {"PB10 PB11 console",
     GPIO_PIN_10 | GPIO_PIN_11,
     GPIO_MODE_AF_PP,
     GPIO_NOPULL,
     GPIO_SPEED_FREQ_VERY_HIGH,
     GPIO_AF7_USART3,
     {0x00A00000, 0, 0x00F00000, 0, {0, 0x00007700}}},
    {"open drain, pull down",
     GPIO_PIN_1,
     GPIO_MODE_OUTPUT_OD,
     GPIO_PULLDOWN,
     GPIO_SPEED_FREQ_LOW,
     0,
     {0x00000004, 0x00000002, 0, 0x00000008, {0, 0}}},
};

TEST(ChipRegs, F4PinRows)
{
  for (const F4Row &row : kF4Rows) {
    GPIO_InitTypeDef init = {row.pins, row.mode, row.pull, row.speed, row.alternate};
    // The all-zero start shows which bits a row sets, but not whether old bits are cleared or
    // kept; the port B checks below cover that.
    const gpio_f4_words w = gpio_f4_config(gpio_f4_words{}, &init);
    EXPECT_EQ(w.moder, row.after.moder) << row.what;
    EXPECT_EQ(w.otyper, row.after.otyper) << row.what;
    EXPECT_EQ(w.ospeedr, row.after.ospeedr) << row.what;
    EXPECT_EQ(w.pupdr, row.after.pupdr) << row.what;
    EXPECT_EQ(w.afr[0], row.after.afr[0]) << row.what;
    EXPECT_EQ(w.afr[1], row.after.afr[1]) << row.what;
  }
  // Port B after reset: the debug pins PB3 and PB4 keep their function, speed and pull.
  const gpio_f4_words reset_b = {0x00000280, 0, 0x000000C0, 0x00000100, {0, 0}};
  GPIO_InitTypeDef outs = {GPIO_PIN_0 | GPIO_PIN_13 | GPIO_PIN_15, GPIO_MODE_OUTPUT_PP, GPIO_PULLUP,
                           GPIO_SPEED_FREQ_HIGH, 0};
  const gpio_f4_words b = gpio_f4_config(reset_b, &outs);
  // The old 0x280 for the two debug pins remains, and output code 01b is added for pins 0, 13 and
  // 15.
  EXPECT_EQ(b.moder, 0x44000281U);
  EXPECT_EQ(b.ospeedr, 0x880000C2U);
  EXPECT_EQ(b.pupdr, 0x44000101U);
  // An input over an output: mode and pull change, the output speed stays.
  GPIO_InitTypeDef in = {GPIO_PIN_0, GPIO_MODE_INPUT, GPIO_NOPULL, GPIO_SPEED_FREQ_LOW, 0};
  const gpio_f4_words c = gpio_f4_config(b, &in);
  EXPECT_EQ(c.moder, 0x44000280U);
  // The record asks for low speed, which is code 0, yet pin 0 still reads 2: for an input the
  // speed field is not written.
  EXPECT_EQ(c.ospeedr, 0x880000C2U);
  EXPECT_EQ(c.pupdr, 0x44000100U);
}
#endif

} // namespace
