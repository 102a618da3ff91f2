// The peripherals whose registers are the same on both families: the external-memory
// controller, the basic timer and the USART.
#include "hal.h"
#include "regs_calc.h"

namespace {

// Waits until `ready()` with the platform's millisecond time-out from `tickstart`;
// HAL_MAX_DELAY never expires.
template <typename Ready> bool wait_for(Ready ready, uint32_t tickstart, uint32_t timeout)
{
  while (!ready()) {
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFFE to 3 is 5
    // ticks. The comparison is strict, so a time-out of 5 expires when 6 ticks have been counted.
    if (timeout != HAL_MAX_DELAY && (HAL_GetTick() - tickstart) > timeout)
      return false;
  }
  return true;
}

} // namespace

extern "C" {

// ---- external-memory bus ----------------------------------------------------------------

HAL_StatusTypeDef HAL_SRAM_Init(SRAM_HandleTypeDef *hsram, FSMC_NORSRAM_TimingTypeDef *Timing,
                                FSMC_NORSRAM_TimingTypeDef *ExtTiming)
{
  if (hsram == nullptr || Timing == nullptr || hsram->Instance == nullptr)
    return HAL_ERROR;
  const uint32_t bank = hsram->Init.NSBank;
  // NSBank is used directly as an index into BTCR, where control and timing registers alternate.
  // It must therefore be even: the control word is at bank, the timing word at bank + 1.
  if (bank > FSMC_NORSRAM_BANK4 || (bank & 1U) != 0U)
    return HAL_ERROR;
  // The board's set-up hook runs only for a handle still in the reset state, so a repeated call
  // changes the registers without running it again.
  if (hsram->State == HAL_SRAM_STATE_RESET) {
    hsram->Lock = HAL_UNLOCKED;
    HAL_SRAM_MspInit(hsram);
  }
  volatile uint32_t *btcr = hsram->Instance->BTCR;
  // Bank off while its timings change.
  btcr[bank] &= ~FSMC_BCR_MBKEN;
  btcr[bank] = fsmc_bcr_merge(btcr[bank], &hsram->Init);
  btcr[bank + 1U] = fsmc_btr_word(Timing);
  const bool extended = hsram->Init.ExtendedMode == FSMC_EXTENDED_MODE_ENABLE && ExtTiming != nullptr &&
                        hsram->Extended != nullptr;
  // The separate write timings are used only when the mode is enabled and both the timings and the
  // register block are given; otherwise the register goes back to its reset value, so no earlier
  // write timing survives.
  if (hsram->Extended != nullptr) {
    volatile uint32_t *bwtr = &hsram->Extended->BWTR[bank];
    *bwtr = extended ? fsmc_bwtr_merge(*bwtr, ExtTiming) : CHIP_FSMC_BWTR_RESET;
  }
  btcr[bank] |= FSMC_BCR_MBKEN;
  hsram->State = HAL_SRAM_STATE_READY;
  return HAL_OK;
}

// ---- basic timer ------------------------------------------------------------------------

HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef *htim)
{
  if (htim == nullptr || htim->Instance == nullptr)
    return HAL_ERROR;
  if (htim->State == HAL_TIM_STATE_RESET) {
    htim->Lock = HAL_UNLOCKED;
    HAL_TIM_Base_MspInit(htim);
  }
  // BUSY until the registers are complete, so HAL_TIM_Base_Start refuses the handle in the
  // meantime.
  htim->State = HAL_TIM_STATE_BUSY;
  TIM_TypeDef *tim = htim->Instance;
  tim->CR1 = (tim->CR1 & ~CHIP_TIM_CR1_ARPE) | (htim->Init.AutoReloadPreload & CHIP_TIM_CR1_ARPE);
  // Both registers hold the count minus one: a prescaler of 71 and a period of 999 divide the
  // timer clock by 72 * 1000, which is 1 kHz from 72 MHz.
  tim->ARR = htim->Init.Period;
  tim->PSC = htim->Init.Prescaler;
  // An update event loads the prescaler now rather than at the next overflow.
  tim->EGR = CHIP_TIM_EGR_UG;
  // The forced update also raises the update flag. Left set, it would look like an overflow as
  // soon as the update interrupt is enabled.
  tim->SR = 0U;
  htim->State = HAL_TIM_STATE_READY;
  return HAL_OK;
}

// Needs an initialised, stopped timer: State stays BUSY while it runs, so a second start without
// HAL_TIM_Base_Stop returns HAL_ERROR.
HAL_StatusTypeDef HAL_TIM_Base_Start(TIM_HandleTypeDef *htim)
{
  if (htim->State != HAL_TIM_STATE_READY)
    return HAL_ERROR;
  htim->State = HAL_TIM_STATE_BUSY;
  htim->Instance->CR1 |= CHIP_TIM_CR1_CEN;
  return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_Base_Stop(TIM_HandleTypeDef *htim)
{
  htim->Instance->CR1 &= ~CHIP_TIM_CR1_CEN;
  htim->State = HAL_TIM_STATE_READY;
  return HAL_OK;
}

// Belongs between HAL_TIM_Base_Init and HAL_TIM_Base_Start, since it ends by setting State to
// READY. Only the trigger output field of CR2 is replaced.
HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef *htim,
                                                        TIM_MasterConfigTypeDef *sMasterConfig)
{
  if (htim == nullptr || sMasterConfig == nullptr)
    return HAL_ERROR;
  if (htim->Lock == HAL_LOCKED)
    return HAL_BUSY;
  htim->Lock = HAL_LOCKED;
  htim->State = HAL_TIM_STATE_BUSY;
  // Basic timers have the trigger output only; there is no slave mode to set.
  TIM_TypeDef *tim = htim->Instance;
  tim->CR2 = (tim->CR2 & ~CHIP_TIM_CR2_MMS) | (sMasterConfig->MasterOutputTrigger & CHIP_TIM_CR2_MMS);
  htim->State = HAL_TIM_STATE_READY;
  htim->Lock = HAL_UNLOCKED;
  return HAL_OK;
}

// ---- serial -----------------------------------------------------------------------------

HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef *huart)
{
  if (huart == nullptr || huart->Instance == nullptr)
    return HAL_ERROR;
  // Only 16-fold oversampling is provided.
  if (huart->Init.OverSampling != UART_OVERSAMPLING_16 || huart->Init.BaudRate == 0U)
    return HAL_ERROR;
  if (huart->gState == HAL_UART_STATE_RESET) {
    huart->Lock = HAL_UNLOCKED;
    HAL_UART_MspInit(huart);
  }
  huart->gState = HAL_UART_STATE_BUSY;
  USART_TypeDef *u = huart->Instance;
  // The USART is disabled while its format and baud rate change, and enabled again as the last
  // register write.
  u->CR1 &= ~USART_CR1_UE;
  u->CR2 = usart_cr2_word(u->CR2, &huart->Init);
  u->CR3 &= ~CHIP_USART_CR3_ASYNC_MASK;
  // USART1 sits on APB2, the others on APB1.
  const uint32_t kernel_hz = u == USART1 ? HAL_RCC_GetPCLK2Freq() : HAL_RCC_GetPCLK1Freq();
  // The divider is computed from the bus clock at this moment, so the clocks have to be configured
  // first; after a later change of the bus clock this function must run again.
  u->BRR = usart_brr_word(kernel_hz, huart->Init.BaudRate);
  u->CR1 = usart_cr1_word(&huart->Init);
  u->CR1 |= USART_CR1_UE;
  huart->ErrorCode = 0U;
  huart->gState = HAL_UART_STATE_READY;
  huart->RxState = HAL_UART_STATE_READY;
  return HAL_OK;
}

// Blocking, polled transmission. Timeout covers the whole transfer, not each byte: at 115200 baud
// with 10 bits a frame, 100 bytes need about 8.7 ms, so a time-out of 5 ends it early. After a
// time-out TxXferCount holds the bytes not yet written to the data register.
HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef *huart, const uint8_t *pData, uint16_t Size,
                                    uint32_t Timeout)
{
  if (huart->gState != HAL_UART_STATE_READY)
    return HAL_BUSY;
  if (pData == nullptr || Size == 0U)
    return HAL_ERROR;
  huart->gState = HAL_UART_STATE_BUSY_TX;
  const uint32_t tickstart = HAL_GetTick();
  USART_TypeDef *u = huart->Instance;
  huart->TxXferSize = Size;
  huart->TxXferCount = Size;
  while (huart->TxXferCount > 0U) {
    // TXE says the data register is free again; writing before that would overwrite a byte still
    // waiting.
    if (!wait_for([u] { return (u->SR & CHIP_USART_SR_TXE) != 0U; }, tickstart, Timeout)) {
      huart->gState = HAL_UART_STATE_READY;
      return HAL_TIMEOUT;
    }
    u->DR = *pData++;
    huart->TxXferCount = uint16_t(huart->TxXferCount - 1U);
  }
  // TXE comes while the last frame is still being shifted out. Waiting for TC means that on HAL_OK
  // the line is finished, and the caller may disable the USART or change its clock.
  const bool done = wait_for([u] { return (u->SR & CHIP_USART_SR_TC) != 0U; }, tickstart, Timeout);
  huart->gState = HAL_UART_STATE_READY;
  return done ? HAL_OK : HAL_TIMEOUT;
}

} // extern "C"
