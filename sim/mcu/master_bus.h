// The system bus as a bus master other than the core reaches it (the DMA controllers):
// the memories, the peripheral registers and the external-memory controller behind the
// bus matrix. Whoever holds the memories (the image engine) gives it; the native build has
// none, and a DMA access there is a transfer error.
#pragma once

#include <cstdint>

namespace sim {

class MasterBus
{
public:
  // An access of `size` bytes (1, 2 or 4) at an address aligned to it; false: no slave
  // takes it (a transfer error), nothing changed.
  virtual bool master_read(std::uint32_t address, unsigned size, std::uint32_t &value) = 0;
  virtual bool master_write(std::uint32_t address, unsigned size, std::uint32_t value) = 0;
  // The HCLK cycles one access takes.
  virtual std::uint32_t master_cycles(std::uint32_t address, unsigned size, bool write) const = 0;
  // Whether something besides a memory sees accesses there (the panel's bus, a
  // peripheral), or nothing takes them: a controller then makes each at its own time,
  // never late.
  virtual bool master_observed(std::uint32_t address) const = 0;

protected:
  ~MasterBus() = default;
};

} // namespace sim
