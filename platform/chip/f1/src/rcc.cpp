// The PLL of the STM32F103: source, crystal pre-divider and multiplier in the clock
// configuration register.
#include "chip_rcc.h"
#include "regs_calc.h"

namespace {
constexpr uint32_t kCfgrPllSrc = 1U << 16; // PLLSRC
} // namespace

bool chip_rcc_pll_from_hse(void) { return (CHIP_RCC->CFGR & kCfgrPllSrc) != 0U; }

HAL_StatusTypeDef chip_rcc_set_pll(const RCC_OscInitTypeDef *osc)
{
  CHIP_RCC->CFGR = rcc_f1_cfgr_pll(CHIP_RCC->CFGR, osc->PLL.PLLSource, osc->HSEPredivValue, osc->PLL.PLLMUL);
  return HAL_OK;
}

uint32_t chip_rcc_pll_hz(void) { return rcc_f1_pll_hz(CHIP_RCC->CFGR, PLATFORM_HSI_HZ, PLATFORM_HSE_HZ); }
