// What the C and C++ run-time libraries expect from the image, without a heap: there is
// deliberately no _sbrk, so anything that would allocate (malloc, operator new, the
// library's buffered streams) fails to link.
#include <stdio.h>
#include <sys/stat.h>

#include "chip_console.h"
#include "hal.h"

extern "C" {

// Destructors of globals: main never returns, so they are never run.
void *__dso_handle = nullptr;
int __cxa_atexit(void (*)(void *), void *, void *) { return 0; }

__attribute__((noreturn)) void __cxa_pure_virtual(void) { platform_park("__cxa_pure_virtual"); }

// The library's write hook: standard output and error leave through the firmware's fputc.
int _write(int fd, const char *data, int len)
{
  if (fd != 1 && fd != 2)
    return -1;
  for (int i = 0; i < len; i++)
    fputc((unsigned char)data[i], CHIP_CONSOLE);
  return len;
}

int _close(int) { return -1; }
int _read(int, char *, int) { return 0; }
int _lseek(int, int, int) { return 0; }
int _isatty(int fd) { return fd <= 2 ? 1 : 0; }
int _fstat(int, struct stat *st)
{
  st->st_mode = S_IFCHR;
  return 0;
}
int _getpid(void) { return 1; }
int _kill(int, int) { return -1; }
__attribute__((noreturn)) void _exit(int) { platform_park("_exit"); }

} // extern "C"
