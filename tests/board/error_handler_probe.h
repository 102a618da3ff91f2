// A breakpoint on Error_Handler, as a debugger would set one: counts the firmware's calls
// into it from the set-up steps, then lets the board's own handler run. The test programs
// link with --wrap=Error_Handler, so calls from the other firmware modules come here.
#pragma once

namespace test {

class ErrorHandlerProbe
{
public:
  ErrorHandlerProbe() { count() = 0; }
  ~ErrorHandlerProbe() { count() = 0; }
  ErrorHandlerProbe(const ErrorHandlerProbe &) = delete;
  ErrorHandlerProbe &operator=(const ErrorHandlerProbe &) = delete;

  int entries() const { return count(); }

  // Used by the wrapper only.
  static int &count();
};

} // namespace test
