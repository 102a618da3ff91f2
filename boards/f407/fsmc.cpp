/* External-memory bus carrying the panel: bank 1 region 4, 16 bits, extended mode. */
#include "fsmc.h"

SRAM_HandleTypeDef hsram4;

static uint32_t FSMC_Initialized = 0;

// HAL_SRAM_Init calls back into HAL_SRAM_MspInit, so the bus clock and pins are set up before the
// region's registers are written.
void MX_FSMC_Init(void)
{
  FSMC_NORSRAM_TimingTypeDef Timing = {};
  FSMC_NORSRAM_TimingTypeDef ExtTiming = {};

  hsram4.Instance = FSMC_NORSRAM_DEVICE;
  hsram4.Extended = FSMC_NORSRAM_EXTENDED_DEVICE;
  hsram4.Init.NSBank = FSMC_NORSRAM_BANK4;
  hsram4.Init.DataAddressMux = FSMC_DATA_ADDRESS_MUX_DISABLE;
  hsram4.Init.MemoryType = FSMC_MEMORY_TYPE_SRAM;
  // With 16-bit data the address lines count halfwords, so A15 carries bit 16 of the byte address:
  // two locations 0x10000 bytes apart differ in the register select.
  hsram4.Init.MemoryDataWidth = FSMC_NORSRAM_MEM_BUS_WIDTH_16;
  hsram4.Init.BurstAccessMode = FSMC_BURST_ACCESS_MODE_DISABLE;
  hsram4.Init.WaitSignalPolarity = FSMC_WAIT_SIGNAL_POLARITY_LOW;
  hsram4.Init.WrapMode = FSMC_WRAP_MODE_DISABLE;
  hsram4.Init.WaitSignalActive = FSMC_WAIT_TIMING_BEFORE_WS;
  hsram4.Init.WriteOperation = FSMC_WRITE_OPERATION_ENABLE;
  // The panel cannot stretch an access, so the timings below must be long enough by themselves.
  hsram4.Init.WaitSignal = FSMC_WAIT_SIGNAL_DISABLE;
  // Gives writes their own timing; without it the slow read timing would apply to both directions.
  hsram4.Init.ExtendedMode = FSMC_EXTENDED_MODE_ENABLE;
  hsram4.Init.AsynchronousWait = FSMC_ASYNCHRONOUS_WAIT_DISABLE;
  hsram4.Init.WriteBurst = FSMC_WRITE_BURST_DISABLE;
  hsram4.Init.PageSize = FSMC_PAGE_SIZE_NONE;

  /* Read timing, in HCLK cycles (13.9 ns at 72 MHz): the controller's reads are slow. */
  Timing.AddressSetupTime = 1;
  Timing.AddressHoldTime = 15;
  // 15 cycles are about 208 ns at 72 MHz, against about 42 ns for the 3 cycles of a write.
  Timing.DataSetupTime = 15;
  Timing.BusTurnAroundDuration = 0;
  // Clock division and data latency matter only to synchronous accesses, which are not used here.
  Timing.CLKDivision = 16;
  Timing.DataLatency = 17;
  Timing.AccessMode = FSMC_ACCESS_MODE_A;
  /* Write timing: five times shorter in the data phase. */
  ExtTiming.AddressSetupTime = 0;
  ExtTiming.AddressHoldTime = 15;
  ExtTiming.DataSetupTime = 3;
  ExtTiming.BusTurnAroundDuration = 0;
  ExtTiming.CLKDivision = 16;
  ExtTiming.DataLatency = 17;
  ExtTiming.AccessMode = FSMC_ACCESS_MODE_A;

  if (HAL_SRAM_Init(&hsram4, &Timing, &ExtTiming) != HAL_OK)
  {
    Error_Handler();
  }
}

// Enables only the controller's own clock: ports D, E and G must already be clocked, which is why
// start-up runs MX_GPIO_Init first.
static void HAL_FSMC_MspInit(void)
{
  GPIO_InitTypeDef GPIO_InitStruct = {};
  // The pins are shared by the whole controller, so a repeated initialisation leaves them as they
  // are.
  if (FSMC_Initialized)
  {
    return;
  }
  FSMC_Initialized = 1;

  __HAL_RCC_FSMC_CLK_ENABLE();

  /* D4..D12 */
  GPIO_InitStruct.Pin = GPIO_PIN_7 | GPIO_PIN_8 | GPIO_PIN_9 | GPIO_PIN_10 | GPIO_PIN_11 | GPIO_PIN_12 |
                        GPIO_PIN_13 | GPIO_PIN_14 | GPIO_PIN_15;
  GPIO_InitStruct.Mode = GPIO_MODE_AF_PP;
  GPIO_InitStruct.Pull = GPIO_NOPULL;
  GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_VERY_HIGH;
  GPIO_InitStruct.Alternate = GPIO_AF12_FSMC;
  HAL_GPIO_Init(GPIOE, &GPIO_InitStruct);

  /* D2 D3, NOE, NWE, D13..D15, D0 D1 */
  GPIO_InitStruct.Pin = GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_4 | GPIO_PIN_5 | GPIO_PIN_8 | GPIO_PIN_9 |
                        GPIO_PIN_10 | GPIO_PIN_14 | GPIO_PIN_15;
  GPIO_InitStruct.Mode = GPIO_MODE_AF_PP;
  GPIO_InitStruct.Pull = GPIO_NOPULL;
  GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_VERY_HIGH;
  GPIO_InitStruct.Alternate = GPIO_AF12_FSMC;
  HAL_GPIO_Init(GPIOD, &GPIO_InitStruct);

  /* A15 (register select), NE4 */
  GPIO_InitStruct.Pin = GPIO_PIN_5 | GPIO_PIN_12;
  GPIO_InitStruct.Mode = GPIO_MODE_AF_PP;
  GPIO_InitStruct.Pull = GPIO_NOPULL;
  GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_VERY_HIGH;
  GPIO_InitStruct.Alternate = GPIO_AF12_FSMC;
  HAL_GPIO_Init(GPIOG, &GPIO_InitStruct);
}

// The handle is ignored because clock and pins do not depend on the region.
void HAL_SRAM_MspInit(SRAM_HandleTypeDef *sramHandle)
{
  (void)sramHandle;
  HAL_FSMC_MspInit();
}
