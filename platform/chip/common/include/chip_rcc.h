// What the clock code of the two families does differently: where the PLL is set up.
#pragma once

#include "hal.h"

// Does the PLL take its input from the crystal oscillator?
bool chip_rcc_pll_from_hse(void);
// Writes the PLL configuration of `osc` (the PLL is off); HAL_ERROR for impossible values.
HAL_StatusTypeDef chip_rcc_set_pll(const RCC_OscInitTypeDef *osc);
// The PLL output the configuration gives, in hertz.
uint32_t chip_rcc_pll_hz(void);
