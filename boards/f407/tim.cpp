/* TIM6: a 1 MHz up-counter for microsecond waits. Left stopped between waits. */
#include "tim.h"

TIM_HandleTypeDef htim6;

void MX_TIM6_Init(void)
{
  TIM_MasterConfigTypeDef sMasterConfig = {};

  htim6.Instance = TIM6;
  htim6.Init.Prescaler = 71; /* 72 MHz timer clock / 72 */
  htim6.Init.CounterMode = TIM_COUNTERMODE_UP;
  htim6.Init.Period = 0xFFFF;
  htim6.Init.AutoReloadPreload = TIM_AUTORELOAD_PRELOAD_DISABLE;
  if (HAL_TIM_Base_Init(&htim6) != HAL_OK)
  {
    Error_Handler();
  }
  sMasterConfig.MasterOutputTrigger = TIM_TRGO_RESET;
  sMasterConfig.MasterSlaveMode = TIM_MASTERSLAVEMODE_DISABLE;
  if (HAL_TIMEx_MasterConfigSynchronization(&htim6, &sMasterConfig) != HAL_OK)
  {
    Error_Handler();
  }
}

void HAL_TIM_Base_MspInit(TIM_HandleTypeDef *tim_baseHandle)
{
  if (tim_baseHandle->Instance == TIM6)
  {
    __HAL_RCC_TIM6_CLK_ENABLE();
  }
}

/* The counter is preloaded so that it reaches the end window 0xFFF9..0xFFFF after us - 1
   steps; the window is wide enough that the 1 ms tick cannot hide it. */
void delay_us(unsigned int us)
{
  uint16_t differ = (uint16_t)(0xFFFF - us - 5);
  __HAL_TIM_SET_COUNTER(&htim6, differ);
  HAL_TIM_Base_Start(&htim6);
  while (differ < 0xFFFF - 6)
  {
    differ = (uint16_t)__HAL_TIM_GET_COUNTER(&htim6);
  }
  HAL_TIM_Base_Stop(&htim6);
}
