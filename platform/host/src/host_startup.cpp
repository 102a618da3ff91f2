// What the chip's start-up code does between reset and main, for the firmware linked
// into a host program. The firmware's globals sit in sections of their own (see
// cmake/firmware_globals.ld), so a reset can put them back as the image holds them.
#include <cstddef>
#include <vector>

#include "hal.h"
#include "host_binding.h"

extern "C" char __start_pdfw_data[], __stop_pdfw_data[], __start_pdfw_bss[], __stop_pdfw_bss[];

int pd_firmware_main(void); // the firmware's main, renamed in the host build

namespace host {
namespace {

// The sections are copied whole, including the guard zones an address sanitizer puts
// between globals: these copies must not be checked.
[[gnu::no_sanitize_address]] void copy_bytes(volatile char *to, const volatile char *from, std::size_t n)
{
  for (std::size_t i = 0; i < n; ++i)
    to[i] = from[i];
}

[[gnu::no_sanitize_address]] void zero_bytes(volatile char *to, std::size_t n)
{
  for (std::size_t i = 0; i < n; ++i)
    to[i] = 0;
}

// The initial values of the initialised globals: the host's stand-in for their copy in flash.
const std::vector<char> &flash_image()
{
  static const std::vector<char> image = [] {
    std::vector<char> bytes(std::size_t(__stop_pdfw_data - __start_pdfw_data));
    copy_bytes(bytes.data(), __start_pdfw_data, bytes.size());
    return bytes;
  }();
  return image;
}

// Taken before main, before any firmware code can have run.
[[gnu::constructor]] void capture_flash_image() { (void)flash_image(); }

} // namespace

void restore_firmware_globals()
{
  const std::vector<char> &image = flash_image();
  copy_bytes(__start_pdfw_data, image.data(), image.size());
  zero_bytes(__start_pdfw_bss, std::size_t(__stop_pdfw_bss - __start_pdfw_bss));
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
