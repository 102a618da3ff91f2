/* Asynchronous serial ports, blocking transmit. */
#ifndef PLATFORM_HAL_UART_H
#define PLATFORM_HAL_UART_H

#include "hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UART_WORDLENGTH_8B 0x00000000U
/* The word length counts the parity bit, so eight data bits with parity need 9B. */
#define UART_WORDLENGTH_9B 0x00001000U /* M, bit 12 of CR1 */
#define UART_STOPBITS_1 0x00000000U
#define UART_STOPBITS_2 0x00002000U /* STOP[13:12] of CR2 */
#define UART_PARITY_NONE 0x00000000U
#define UART_PARITY_EVEN 0x00000400U /* PCE, bit 10 of CR1 */
/* Contains the bit of UART_PARITY_EVEN (0x400 | 0x200), so a mask with EVEN matches both; compare
   the whole value to tell them apart. */
#define UART_PARITY_ODD 0x00000600U  /* PCE | PS */
#define UART_MODE_RX 0x00000004U     /* RE */
#define UART_MODE_TX 0x00000008U     /* TE */
#define UART_MODE_TX_RX 0x0000000CU
#define UART_HWCONTROL_NONE 0x00000000U
#define UART_OVERSAMPLING_16 0x00000000U
#define UART_OVERSAMPLING_8 0x00008000U /* OVER8, bit 15 of CR1 (F4) */

typedef struct
{
  uint32_t BaudRate;
  uint32_t WordLength;
  uint32_t StopBits;
  uint32_t Parity;
  uint32_t Mode;
  uint32_t HwFlowCtl;
  uint32_t OverSampling;
} UART_InitTypeDef;

/* READY and the BUSY values share bit 0x20, so testing that bit cannot tell them apart; compare
   whole values. RESET is 0, which is what a zero-initialised handle holds. */
typedef enum
{
  HAL_UART_STATE_RESET = 0x00U,
  HAL_UART_STATE_READY = 0x20U,
  HAL_UART_STATE_BUSY = 0x24U,
  HAL_UART_STATE_BUSY_TX = 0x21U,
  HAL_UART_STATE_BUSY_RX = 0x22U,
  HAL_UART_STATE_TIMEOUT = 0xA0U,
  HAL_UART_STATE_ERROR = 0xE0U
} HAL_UART_StateTypeDef;

typedef struct USART_TypeDef USART_TypeDef;

typedef struct
{
  USART_TypeDef *Instance;
  UART_InitTypeDef Init;
  const uint8_t *pTxBuffPtr;
  uint16_t TxXferSize;
  __IO uint16_t TxXferCount;
  HAL_LockTypeDef Lock;
  __IO HAL_UART_StateTypeDef gState;
  __IO HAL_UART_StateTypeDef RxState;
  __IO uint32_t ErrorCode;
} UART_HandleTypeDef;

HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef *huart);
/* Size is 16 bits wide, so one call takes at most 65535 bytes; a length of 65536 would convert to
   0. Longer data must be split. */
HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef *huart, const uint8_t *pData, uint16_t Size,
                                    uint32_t Timeout);
void HAL_UART_MspInit(UART_HandleTypeDef *huart);

#ifdef __cplusplus
}
#endif

#endif
