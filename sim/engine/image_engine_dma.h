// The system bus as the DMA controllers reach it in the image engine: the flash (read
// only), the SRAM, the peripheral registers, the panel's region of the external-memory
// controller through the board's FSMC (the same accesses the panel sees from the core)
// and the empty regions beside it. The F407's core-coupled memory, the core's private
// block, the bit-band aliases and the system memory are the core's alone: a DMA access
// there, or anywhere nothing is mapped, is a transfer error.
#pragma once

#include <cstdint>

#include "image_engine.h"
#include "sim/mcu/master_bus.h"

namespace sim {

class ImageEngine::DmaPort final : public MasterBus
{
public:
  explicit DmaPort(ImageEngine &e) : e_(e) {}
  bool master_read(std::uint32_t address, unsigned size, std::uint32_t &value) override;
  bool master_write(std::uint32_t address, unsigned size, std::uint32_t value) override;
  std::uint32_t master_cycles(std::uint32_t address, unsigned size, bool write) const override;
  bool master_observed(std::uint32_t address) const override;
  // Translated code the DMA wrote over is forgotten (by the run loop, between runs).
  void forget_overwritten_code();

private:
  enum class Region : std::uint8_t
  {
    None,
    Flash,
    Sram,
    Registers,
    Panel,
    EmptyRegions, // FSMC bank 1 regions 1 to 3
  };
  Region region(std::uint32_t address) const;
  bool empty_region_on(std::uint32_t address) const;
  ImageEngine &e_;
  std::uint32_t written_begin_ = ~0U, written_end_ = 0; // SRAM written where code may have run
};

} // namespace sim
