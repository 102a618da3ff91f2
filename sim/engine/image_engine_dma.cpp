#include "image_engine_dma.h"

#include <algorithm>
#include <cstring>

#include "image_engine_internal.h"

namespace sim {
using namespace image_layout;

namespace {

constexpr std::uint32_t kRegion1 = 0x60000000, kFsmcRegs = 0xA0000000;

// Bits 16..1 of the byte address, so that bit 15 is A15 (register select), as for the core.
std::uint16_t tag(std::uint32_t address) { return std::uint16_t(address >> 1); }

} // namespace

ImageEngine::DmaPort::Region ImageEngine::DmaPort::region(std::uint32_t address) const
{
  if (address - kFlashBase < e_.flash_.size())
    return Region::Flash;
  if (address - kSramBase < e_.sram_.size())
    return Region::Sram;
  if (address - kPanelBase < kPanelSize)
    return Region::Panel;
  if (address - kRegion1 < kPanelBase - kRegion1)
    return Region::EmptyRegions;
  const std::span<const regs::Range> ranges = e_.regs_->ranges();
  auto it = std::upper_bound(ranges.begin(), ranges.end(), address,
                             [](std::uint32_t a, const regs::Range &r) { return a < r.base; });
  if (it != ranges.begin() && address - std::prev(it)->base < std::prev(it)->size)
    return Region::Registers;
  return Region::None;
}

// An enabled region with nothing on it takes the cycle; a disabled one (or the controller
// unclocked, which reads as disabled) answers with a bus error.
bool ImageEngine::DmaPort::empty_region_on(std::uint32_t address) const
{
  return e_.regs_->peek(kFsmcRegs + 8 * ((address - kRegion1) / 0x04000000), 4) & 1U;
}

bool ImageEngine::DmaPort::master_read(std::uint32_t address, unsigned size, std::uint32_t &value)
{
  value = 0;
  switch (region(address)) {
  case Region::Flash:
    std::memcpy(&value, e_.flash_.data() + (address - kFlashBase), size);
    return true;
  case Region::Sram:
    std::memcpy(&value, e_.sram_.data() + (address - kSramBase), size);
    return true;
  case Region::Registers:
    ++e_.side_effects_;
    try {
      value = e_.regs_->read(address, size, e_.block_pc_);
    } catch (...) {
      e_.keep_error();
    }
    return true;
  case Region::Panel: {
    ++e_.side_effects_;
    std::uint16_t low = 0, high = 0;
    if (!e_.mcu_->fsmc.master_load(tag(address), low))
      return false;
    if (size == 4 && !e_.mcu_->fsmc.master_load(tag(address + 2), high))
      return false;
    value = low | std::uint32_t(high) << 16;
    return true;
  }
  case Region::EmptyRegions:
    ++e_.side_effects_;
    value = 0xFFFFFFFF; // nothing drives the data lines
    return empty_region_on(address);
  case Region::None:
    break;
  }
  return false;
}

bool ImageEngine::DmaPort::master_write(std::uint32_t address, unsigned size, std::uint32_t value)
{
  switch (region(address)) {
  case Region::Flash:
    return false; // programmed only by the core, through the flash controller
  case Region::Sram:
    ++e_.side_effects_;
    std::memcpy(e_.sram_.data() + (address - kSramBase), &value, size);
    if (!e_.other_blocks_.empty()) { // code has run outside the flash: it may be here
      written_begin_ = std::min(written_begin_, address);
      written_end_ = std::max(written_end_, address + size);
      e_.stop_pending_ = true;
    }
    return true;
  case Region::Registers:
    ++e_.side_effects_;
    e_.clocks_dirty_ = true;
    try {
      e_.regs_->write(address, size, value, e_.block_pc_);
    } catch (...) {
      e_.keep_error();
    }
    return true;
  case Region::Panel:
    ++e_.side_effects_;
    // A word is two bus cycles, the low halfword first, as the core's store.
    if (!e_.mcu_->fsmc.master_store(tag(address), std::uint16_t(size == 1 ? value & 0xFFU : value)))
      return false;
    return size != 4 || e_.mcu_->fsmc.master_store(tag(address + 2), std::uint16_t(value >> 16));
  case Region::EmptyRegions:
    ++e_.side_effects_;
    return empty_region_on(address);
  case Region::None:
    break;
  }
  return false;
}

// The SRAM and the registers one HCLK cycle, the flash one and its wait states, the
// external bus the FSMC's access time for each 16-bit beat.
std::uint32_t ImageEngine::DmaPort::master_cycles(std::uint32_t address, unsigned size, bool write) const
{
  switch (region(address)) {
  case Region::Flash:
    return 1 + e_.mcu_->rcc.flash_latency;
  case Region::Panel:
    return (size == 4 ? 2 : 1) * (write ? e_.mcu_->fsmc.write_cycles() : e_.mcu_->fsmc.read_cycles());
  default:
    return 1;
  }
}

bool ImageEngine::DmaPort::master_observed(std::uint32_t address) const
{
  const Region r = region(address);
  return r != Region::Flash && r != Region::Sram; // an error, too, is seen at its time
}

void ImageEngine::DmaPort::forget_overwritten_code()
{
  if (written_end_ == 0)
    return;
  e_.invalidate_code(written_begin_, written_end_ - written_begin_);
  written_begin_ = ~0U;
  written_end_ = 0;
}

} // namespace sim
