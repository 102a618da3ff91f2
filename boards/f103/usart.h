#ifndef USART_H
#define USART_H

#include <stdio.h>

#include "main.h"

extern UART_HandleTypeDef huart1;

void MX_USART1_UART_Init(void);

/* The standard library's character output: every printf character leaves through it. */
#define PUTCHAR_PROTOTYPE int fputc(int ch, FILE *f)
PUTCHAR_PROTOTYPE;

#endif
