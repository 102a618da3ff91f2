#ifndef TIM_H
#define TIM_H

#include "main.h"

extern TIM_HandleTypeDef htim6;

void MX_TIM6_Init(void);
/* Waits about us - 1 microseconds, counted on TIM6. */
void delay_us(unsigned int us);

#endif
