// The PLL of the STM32F407: its own configuration register (M, N, P, Q and the source).
#include "chip_rcc.h"
#include "regs_calc.h"

namespace {
constexpr uint32_t kPllcfgrSrc = 1U << 22; // PLLSRC
} // namespace

bool chip_rcc_pll_from_hse(void) { return (CHIP_RCC->PLLCFGR & kPllcfgrSrc) != 0U; }

HAL_StatusTypeDef chip_rcc_set_pll(const RCC_OscInitTypeDef *osc)
{
  const RCC_PLLInitTypeDef &pll = osc->PLL;
  if (pll.PLLM < 2U || pll.PLLM > 63U || pll.PLLN < 50U || pll.PLLN > 432U || pll.PLLQ < 2U ||
      pll.PLLQ > 15U || pll.PLLP < 2U || pll.PLLP > 8U || (pll.PLLP & 1U) != 0U)
    return HAL_ERROR;
  CHIP_RCC->PLLCFGR = rcc_f4_pllcfgr(CHIP_RCC->PLLCFGR, &pll);
  return HAL_OK;
}

uint32_t chip_rcc_pll_hz(void) { return rcc_f4_pll_hz(CHIP_RCC->PLLCFGR, PLATFORM_HSI_HZ, PLATFORM_HSE_HZ); }
