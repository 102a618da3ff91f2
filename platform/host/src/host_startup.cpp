// What the chip's start-up code does between reset and main, for the firmware linked
// into a host program. The firmware's globals sit in sections of their own (see
// cmake/firmware_globals.ld), so a reset can put them back as the image holds them.
#include <cstring>
#include <vector>

#include "hal.h"
#include "host_binding.h"

extern "C" char __start_pdfw_data[], __stop_pdfw_data[], __start_pdfw_bss[], __stop_pdfw_bss[];

int pd_firmware_main(void); // the firmware's main, renamed in the host build

namespace host {
namespace {

// The initial values of the initialised globals: the host's stand-in for their copy in flash.
const std::vector<char> &flash_image()
{
  static const std::vector<char> image(__start_pdfw_data, __stop_pdfw_data);
  return image;
}

// Taken before main, before any firmware code can have run.
[[gnu::constructor]] void capture_flash_image() { (void)flash_image(); }

} // namespace

void restore_firmware_globals()
{
  const std::vector<char> &image = flash_image();
  std::memcpy(__start_pdfw_data, image.data(), image.size());
  std::memset(__start_pdfw_bss, 0, std::size_t(__stop_pdfw_bss - __start_pdfw_bss));
}

} // namespace host

extern "C" void Reset_Handler(void)
{
  SystemInit();
  host::restore_firmware_globals();
  pd_firmware_main();
  // main never returns on the chip; if it does, the core would run into the next handler.
  platform_park("Reset_Handler (main returned)");
}
