/*
 * Counts entries to Error_Handler in one shared counter, then runs the real handler.
 */
#include "error_handler_probe.h"

extern "C" void __real_Error_Handler(void);
extern "C" void __wrap_Error_Handler(void);

namespace test {

int &ErrorHandlerProbe::count()
{
  static int entries = 0;
  return entries;
}

} // namespace test

extern "C" void __wrap_Error_Handler(void)
{
  // Counted first, because the real handler can leave by a CoreHalted exception.
  ++test::ErrorHandlerProbe::count();
  __real_Error_Handler();
}
