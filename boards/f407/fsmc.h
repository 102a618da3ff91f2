/*
 * Shares the panel bus handle and its set-up with the board code.
 */
#ifndef FSMC_H
#define FSMC_H

#include "main.h"

extern SRAM_HandleTypeDef hsram4;

void MX_FSMC_Init(void);

#endif
