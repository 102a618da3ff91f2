// Clocks of both families: oscillators, PLL, system clock switch, bus dividers and the
// flash wait states. Where the PLL is configured differs per family (chip_rcc.h).
#include "chip_rcc.h"
#include "hal.h"
#include "regs_calc.h"

// Defined in core.cpp. It reloads SysTick from SystemCoreClock, so that variable must be updated
// before the call.
HAL_StatusTypeDef chip_init_tick(void);

namespace {

// Bits of the RCC control register, at the same positions in both families' register blocks. Each
// ready bit is set and cleared by the hardware some time after its enable bit changes.
constexpr uint32_t kCrHsiOn = 1U << 0;
constexpr uint32_t kCrHsiRdy = 1U << 1;
constexpr uint32_t kCrHsiTrim = 0x1FU << 3;
constexpr uint32_t kCrHseOn = 1U << 16;
constexpr uint32_t kCrHseRdy = 1U << 17;
constexpr uint32_t kCrHseByp = 1U << 18;
constexpr uint32_t kCrPllOn = 1U << 24;
constexpr uint32_t kCrPllRdy = 1U << 25;
constexpr uint32_t kCfgrSw = 0x3U;
constexpr uint32_t kHsiTimeoutMs = 2U;

// Shifted down to the position of the SW field, so the result compares directly with the
// RCC_SYSCLKSOURCE_ values. It tells the source in use, not the one requested.
uint32_t sysclk_source() { return (CHIP_RCC->CFGR >> 2) & 0x3U; } // SWS [3:2]

// Waits until the CR bits `mask` read `want`, with a time-out in ticks.
bool wait_cr(uint32_t mask, bool want, uint32_t timeout)
{
  // Time is measured with the SysTick count, so the tick must already be running and its interrupt
  // able to run; otherwise the time-out never expires.
  const uint32_t tickstart = HAL_GetTick();
  while (((CHIP_RCC->CR & mask) != 0U) != want) {
    if ((HAL_GetTick() - tickstart) > timeout)
      return false;
  }
  return true;
}

} // namespace

extern "C" {

// Handles HSE, then HSI, then the PLL, so that an oscillator started in this call is ready before
// the PLL uses it. A failure returns at once and leaves the earlier steps in effect.
HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef *osc)
{
  if (osc == nullptr)
    return HAL_ERROR;
  if (osc->OscillatorType & (RCC_OSCILLATORTYPE_LSE | RCC_OSCILLATORTYPE_LSI))
    return HAL_ERROR; // the low-speed oscillators are not provided
  const uint32_t sws = sysclk_source();
  const bool pll_feeds_core = sws == RCC_SYSCLKSOURCE_PLLCLK;
  if (osc->OscillatorType & RCC_OSCILLATORTYPE_HSE) {
    // HSE can drive the core directly or through the PLL. In both cases a request to switch it off
    // is refused, and any other state is accepted without touching the registers.
    const bool hse_feeds_core = sws == RCC_SYSCLKSOURCE_HSE || (pll_feeds_core && chip_rcc_pll_from_hse());
    if (hse_feeds_core) {
      if (osc->HSEState == RCC_HSE_OFF)
        return HAL_ERROR;
    } else {
      CHIP_RCC->CR &= ~kCrHseOn;
      CHIP_RCC->CR &= ~kCrHseByp;
      if (!wait_cr(kCrHseRdy, false, HSE_STARTUP_TIMEOUT))
        return HAL_TIMEOUT;
      if (osc->HSEState != RCC_HSE_OFF) {
        // The bypass bit can be written only while the oscillator is off, so it is set before
        // HSEON.
        if (osc->HSEState == RCC_HSE_BYPASS)
          CHIP_RCC->CR |= kCrHseByp;
        CHIP_RCC->CR |= kCrHseOn;
        if (!wait_cr(kCrHseRdy, true, HSE_STARTUP_TIMEOUT))
          return HAL_TIMEOUT;
      }
    }
  }
  if (osc->OscillatorType & RCC_OSCILLATORTYPE_HSI) {
    if (sws == RCC_SYSCLKSOURCE_HSI && osc->HSIState == RCC_HSI_OFF)
      return HAL_ERROR;
    if (osc->HSIState != RCC_HSI_OFF) {
      // Trim and enable go in one write, which also lets a running HSI be retrimmed. The value is
      // limited to five bits and placed at [7:3]: 16 becomes 0x80.
      CHIP_RCC->CR = (CHIP_RCC->CR & ~kCrHsiTrim) | ((osc->HSICalibrationValue & 0x1FU) << 3) | kCrHsiOn;
      if (!wait_cr(kCrHsiRdy, true, kHsiTimeoutMs))
        return HAL_TIMEOUT;
    } else {
      CHIP_RCC->CR &= ~kCrHsiOn;
      if (!wait_cr(kCrHsiRdy, false, kHsiTimeoutMs))
        return HAL_TIMEOUT;
    }
  }
  if (osc->PLL.PLLState != RCC_PLL_NONE) {
    if (pll_feeds_core)
      return HAL_ERROR; // the PLL runs the core: it cannot be reconfigured
    // The PLL settings are writable only while it is off, so it is stopped and seen to be unlocked
    // first. For RCC_PLL_OFF the work ends there.
    CHIP_RCC->CR &= ~kCrPllOn;
    if (!wait_cr(kCrPllRdy, false, PLL_LOCK_TIMEOUT))
      return HAL_TIMEOUT;
    if (osc->PLL.PLLState == RCC_PLL_ON) {
      if (chip_rcc_set_pll(osc) != HAL_OK)
        return HAL_ERROR;
      CHIP_RCC->CR |= kCrPllOn;
      if (!wait_cr(kCrPllRdy, true, PLL_LOCK_TIMEOUT))
        return HAL_TIMEOUT;
    }
  }
  return HAL_OK;
}

// Changes the clock tree in an order that keeps flash and buses within their limits: wait states
// up, AHB divider, source switch, wait states down, APB dividers. Going from 8 to 72 MHz with
// latency 2, for example, the wait states are raised before the switch.
HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef *clk, uint32_t FLatency)
{
  if (clk == nullptr || FLatency > CHIP_FLASH_LATENCY_MAX)
    return HAL_ERROR;
  // More wait states before a faster clock.
  if (FLatency > (CHIP_FLASH->ACR & FLASH_ACR_LATENCY_MASK)) {
    CHIP_FLASH->ACR = flash_acr_latency(CHIP_FLASH->ACR, FLatency);
    // Read back to confirm that the flash interface has taken the new value before the clock is
    // raised.
    if ((CHIP_FLASH->ACR & FLASH_ACR_LATENCY_MASK) != FLatency)
      return HAL_ERROR;
  }
  if (clk->ClockType & RCC_CLOCKTYPE_HCLK) {
    // Both APB buses at their slowest while HCLK changes.
    if (clk->ClockType & RCC_CLOCKTYPE_PCLK1)
      CHIP_RCC->CFGR = rcc_cfgr_ppre1(CHIP_RCC->CFGR, RCC_HCLK_DIV16);
    if (clk->ClockType & RCC_CLOCKTYPE_PCLK2)
      CHIP_RCC->CFGR = rcc_cfgr_ppre2(CHIP_RCC->CFGR, RCC_HCLK_DIV16);
    CHIP_RCC->CFGR = rcc_cfgr_hpre(CHIP_RCC->CFGR, clk->AHBCLKDivider);
  }
  if (clk->ClockType & RCC_CLOCKTYPE_SYSCLK) {
    const uint32_t source = clk->SYSCLKSource & kCfgrSw;
    // The chosen source must already be running; anything other than PLL or HSE is checked against
    // the HSI ready bit.
    const uint32_t ready = source == RCC_SYSCLKSOURCE_PLLCLK ? kCrPllRdy
                           : source == RCC_SYSCLKSOURCE_HSE  ? kCrHseRdy
                                                             : kCrHsiRdy;
    if ((CHIP_RCC->CR & ready) == 0U)
      return HAL_ERROR;
    CHIP_RCC->CFGR = (CHIP_RCC->CFGR & ~kCfgrSw) | source;
    const uint32_t tickstart = HAL_GetTick();
    // Writing SW only requests the switch; SWS shows when the hardware has made it.
    while (sysclk_source() != source) {
      if ((HAL_GetTick() - tickstart) > CLOCKSWITCH_TIMEOUT)
        return HAL_TIMEOUT;
    }
  }
  // Fewer wait states only once the clock is slower.
  if (FLatency < (CHIP_FLASH->ACR & FLASH_ACR_LATENCY_MASK)) {
    CHIP_FLASH->ACR = flash_acr_latency(CHIP_FLASH->ACR, FLatency);
    if ((CHIP_FLASH->ACR & FLASH_ACR_LATENCY_MASK) != FLatency)
      return HAL_ERROR;
  }
  // Replaces the temporary divider of 16 with the requested one, now that HCLK is final.
  if (clk->ClockType & RCC_CLOCKTYPE_PCLK1)
    CHIP_RCC->CFGR = rcc_cfgr_ppre1(CHIP_RCC->CFGR, clk->APB1CLKDivider);
  if (clk->ClockType & RCC_CLOCKTYPE_PCLK2)
    CHIP_RCC->CFGR = rcc_cfgr_ppre2(CHIP_RCC->CFGR, clk->APB2CLKDivider);
  // Derived from the registers instead of from clk, so it is also right when only some of the
  // clocks were requested. A 72 MHz system clock with an AHB divider of 2 gives 36 MHz.
  SystemCoreClock = rcc_hclk_hz(HAL_RCC_GetSysClockFreq(), CHIP_RCC->CFGR);
  // Without the restart SysTick would keep the old reload value: one set for 8 MHz would tick nine
  // times too fast at 72 MHz.
  return chip_init_tick();
}

uint32_t HAL_RCC_GetSysClockFreq(void)
{
  switch (sysclk_source()) {
  case RCC_SYSCLKSOURCE_HSE:
    return PLATFORM_HSE_HZ;
  case RCC_SYSCLKSOURCE_PLLCLK:
    return chip_rcc_pll_hz();
  default:
    return PLATFORM_HSI_HZ;
  }
}

// Returns the value stored by the last clock set-up, while the two bus clocks below combine it
// with the dividers now in CFGR.
uint32_t HAL_RCC_GetHCLKFreq(void) { return SystemCoreClock; }
uint32_t HAL_RCC_GetPCLK1Freq(void) { return rcc_pclk1_hz(SystemCoreClock, CHIP_RCC->CFGR); }
uint32_t HAL_RCC_GetPCLK2Freq(void) { return rcc_pclk2_hz(SystemCoreClock, CHIP_RCC->CFGR); }

} // extern "C"
