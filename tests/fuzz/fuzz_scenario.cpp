// The scenario reader on any bytes: a scenario or one ScenarioError, never a crash, and no
// byte of the file reaches a message or an action's description raw (they go to the
// terminal, the summary and the JUnit file).
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "sim/app/stylus/scenario.h"

namespace {

bool plain(std::string_view text)
{
  for (unsigned char c : text)
    if (c < 0x20 || c >= 0x7F)
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  try {
    const simapp::Scenario s = simapp::parse_scenario(text, "fuzz.txt", "refs");
    for (const simapp::Action &a : s.actions) {
      const std::string shown = simapp::describe(a);
      fuzz_check(plain(shown), "an action is described with a control or non-ASCII byte");
      fuzz_check(shown.size() < 600, "an action is described at length");
    }
  } catch (const simapp::ScenarioError &e) {
    fuzz_check(plain(e.reason()), "a mistake is told with a control or non-ASCII byte");
    fuzz_check(e.reason().size() < 600, "a mistake is told at length");
  }
  return 0;
}
