// The set-up calls a test has made fail (see host_setup_faults.h).
#include "host_setup_faults.h"

#include <array>
#include <stdexcept>
#include <string>

namespace host {
namespace {

// A name's position here is its index in g_failing, and setup_call_fails uses the SetupCall value
// as that same index, so this order must match the enumerators.
constexpr std::array<std::string_view, 4> kNames = {"HAL_SRAM_Init", "HAL_TIM_Base_Init",
                                                    "HAL_TIMEx_MasterConfigSynchronization", "HAL_UART_Init"};

std::array<bool, kNames.size()> g_failing{};

} // namespace

void fail_setup_call(std::string_view name)
{
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) {
      g_failing[i] = true;
      return;
    }
  // Reached only when no name matched exactly; g_failing is then unchanged, and the exception
  // lists the accepted names.
  std::string known;
  for (std::string_view n : kNames)
    known += std::string(known.empty() ? "" : ", ") + std::string(n);
  throw std::invalid_argument("no set-up call " + std::string(name) + " can be made to fail (" + known + ")");
}

void clear_setup_failures() { g_failing.fill(false); }

bool setup_call_fails(SetupCall call) { return g_failing[std::size_t(call)]; }

} // namespace host
