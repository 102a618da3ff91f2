// The standard library's formatted output on the chip, without a heap: printf and its
// relatives send every character through the firmware's fputc, the string forms write
// into the caller's buffer. They replace the library's own, which would allocate stream
// buffers.
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "chip_console.h"
#include "chip_format.h"

char chip_console_tag;

namespace {

void to_console(char c, void *) { fputc((unsigned char)c, CHIP_CONSOLE); }

struct Buffer
{
  char *data;
  size_t size; // room, including the terminating zero
  size_t used;
};

void to_buffer(char c, void *ctx)
{
  Buffer *b = static_cast<Buffer *>(ctx);
  if (b->size != 0 && b->used + 1 < b->size)
    b->data[b->used] = c;
  b->used++;
}

int format_into(char *data, size_t size, const char *format, va_list args)
{
  Buffer b{data, size, 0};
  const int n = chip_vformat(to_buffer, &b, format, args);
  if (size != 0)
    data[b.used < size ? b.used : size - 1] = '\0';
  return n;
}

} // namespace

extern "C" {

int vprintf(const char *format, va_list args) { return chip_vformat(to_console, nullptr, format, args); }

int printf(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  const int n = vprintf(format, args);
  va_end(args);
  return n;
}

int vsnprintf(char *str, size_t size, const char *format, va_list args)
{
  return format_into(str, size, format, args);
}

int snprintf(char *str, size_t size, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  const int n = format_into(str, size, format, args);
  va_end(args);
  return n;
}

int vsprintf(char *str, const char *format, va_list args) { return format_into(str, SIZE_MAX, format, args); }

int sprintf(char *str, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  const int n = format_into(str, SIZE_MAX, format, args);
  va_end(args);
  return n;
}

// The compiler turns some printf calls into these.
int putchar(int c)
{
  fputc(c, CHIP_CONSOLE);
  return (unsigned char)c;
}

int puts(const char *s)
{
  while (*s != '\0')
    fputc((unsigned char)*s++, CHIP_CONSOLE);
  fputc('\n', CHIP_CONSOLE);
  return 1;
}

} // extern "C"
