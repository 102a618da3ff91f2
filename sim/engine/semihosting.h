// The ARM semihosting calls of a chip image (BKPT 0xAB with the operation in r0 and its
// parameter block at r1): console output and input, virtual time, and the image's exit
// with a status, so that tests built for the chip run under the simulator as they would
// under a debugger. The console is a pseudo-file ":tt"; ":semihosting-features" tells
// libraries that the extended exit is there. Other files are not opened.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cortex_m.h"

namespace sim {

class Semihosting
{
public:
  struct Host
  {
    std::function<void(std::string_view)> write; // the console of the run and the terminal
    std::function<int()> read_char;              // a byte of standard input, -1 at its end
  };
  explicit Semihosting(Host host) : host_(std::move(host)) {}

  // Serves the call the core stopped at (its r0 gets the result); returns the image's exit
  // status when the call ends the run. `now_ns` is virtual time.
  std::optional<int> call(CortexM &cpu, std::uint64_t now_ns);

private:
  std::uint32_t word(CortexM &cpu, std::uint32_t address) const { return cpu.read_word(address); }
  std::string string_at(CortexM &cpu, std::uint32_t address, std::size_t max) const;
  std::uint32_t open(CortexM &cpu, std::uint32_t block);
  std::uint32_t write(CortexM &cpu, std::uint32_t block);
  std::uint32_t read(CortexM &cpu, std::uint32_t block);

  Host host_;
  std::uint32_t features_at_ = 0; // read position in ":semihosting-features"
};

} // namespace sim
