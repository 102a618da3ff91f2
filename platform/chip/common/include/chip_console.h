/* The stream argument with which the platform calls the firmware's fputc: a distinct
   non-null address that stands for the console (the firmware does not look at it). */
#ifndef PLATFORM_CHIP_CONSOLE_H
#define PLATFORM_CHIP_CONSOLE_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

extern char chip_console_tag;
#define CHIP_CONSOLE ((FILE *)(void *)&chip_console_tag)

#ifdef __cplusplus
}
#endif

#endif
