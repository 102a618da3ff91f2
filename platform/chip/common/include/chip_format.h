/* The formatted-output engine behind the chip's printf and sprintf: integer, character
   and string conversions only (d i u o x X c s p %, flags - 0 + space #, width and
   precision, also from arguments, lengths hh h l ll z j t). Floating-point conversions
   are not provided and come out as written. Needs no heap and no library state. */
#ifndef PLATFORM_CHIP_FORMAT_H
#define PLATFORM_CHIP_FORMAT_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Receives each produced character in order. */
typedef void (*chip_put_fn)(char c, void *ctx);

/* Formats `format` with `args` into `put`; returns the number of characters produced. */
int chip_vformat(chip_put_fn put, void *ctx, const char *format, va_list args);

#ifdef __cplusplus
}
#endif

#endif
