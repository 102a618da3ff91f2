// The image engine's private parts shared by its files: the memory map and core constants,
// and its I/O windows (the peripheral blocks on the register models, the panel's data
// window on the board's FSMC, the core's private block).
#pragma once

#include <cstdint>

#include "image_engine.h"
#include "sim/mcu/mcu.h"

namespace sim {
namespace image_layout {

inline constexpr std::uint32_t kFlashBase = ChipMemory::kFlashBase;
inline constexpr std::uint32_t kSramBase = ChipMemory::kSramBase;
inline constexpr std::uint32_t kCcmBase = 0x10000000, kCcmSize = 64 * 1024;
inline constexpr std::uint32_t kPanelBase = 0x6C000000, kPanelSize = 0x04000000; // FSMC bank 1 region 4
inline constexpr std::uint32_t kIoPage = 0x400;
inline constexpr std::uint32_t kExceptionCycles = 12;
inline constexpr std::uint32_t kThumbBit = 1U << 24;

// The first halfword of a 32-bit Thumb instruction.
inline bool is_wide(std::uint16_t hw) { return (hw >> 11) >= 0x1D; }

} // namespace image_layout

// ---- the I/O windows --------------------------------------------------------------------

// The peripheral blocks of the family, on the register models.
class ImageEngine::PeripheralWindow final : public IoHandler
{
public:
  explicit PeripheralWindow(ImageEngine &e) : e_(e) {}
  std::uint32_t io_read(std::uint32_t address, unsigned size) override
  {
    e_.note_read(address);
    try {
      return e_.regs_->read(address, size, e_.block_pc_);
    } catch (...) {
      e_.keep_error();
      return 0;
    }
  }
  void io_write(std::uint32_t address, unsigned size, std::uint32_t value) override
  {
    ++e_.side_effects_;
    e_.clocks_dirty_ = true;
    try {
      e_.regs_->write(address, size, value, e_.block_pc_);
    } catch (...) {
      e_.keep_error();
    }
    if (e_.mcu_->flash.take_bus_error()) { // a wrong key into FLASH_KEYR
      e_.bus_fault_ = true;
      e_.stop_pending_ = true;
    }
  }

private:
  ImageEngine &e_;
};

// The panel's data window: the board's FSMC, as the native build's bus window reaches it.
class ImageEngine::PanelWindow final : public IoHandler
{
public:
  explicit PanelWindow(ImageEngine &e) : e_(e) {}
  std::uint32_t io_read(std::uint32_t address, unsigned size) override
  {
    ++e_.side_effects_;
    e_.bus_overlap_ = 0; // a load waits for the buffered store, then for its own cycle
    try {
      const std::uint16_t low = e_.mcu_->fsmc.load(tag(address));
      if (size < 4)
        return low;
      return low | std::uint32_t(e_.mcu_->fsmc.load(tag(address + 2))) << 16;
    } catch (...) {
      e_.keep_error();
      return 0;
    }
  }
  void io_write(std::uint32_t address, unsigned size, std::uint32_t value) override
  {
    ++e_.side_effects_;
    e_.bus_overlap_ = 0; // the store before has left the buffer: its cycle was charged
    try {
      // A word store is two bus cycles, the low halfword first.
      e_.mcu_->fsmc.store(tag(address), std::uint16_t(size == 1 ? value & 0xFFU : value));
      if (size == 4)
        e_.mcu_->fsmc.store(tag(address + 2), std::uint16_t(value >> 16));
    } catch (...) {
      e_.keep_error();
    }
    // The core goes on while the buffered store's bus cycles run.
    e_.bus_overlap_ = e_.mcu_->fsmc.write_cycles() * (size == 4 ? 2U : 1U);
  }

private:
  // Bits 16..1 of the byte address, so that bit 15 is A15 (register select).
  static std::uint16_t tag(std::uint32_t address) { return std::uint16_t(address >> 1); }
  ImageEngine &e_;
};

// The core's private block.
class ImageEngine::CoreWindow final : public IoHandler
{
public:
  explicit CoreWindow(ImageEngine &e) : e_(e) {}
  std::uint32_t io_read(std::uint32_t address, unsigned size) override
  {
    e_.note_read(address);
    try {
      if (e_.scs_->name(address & ~3U).empty())
        e_.note_unknown_core("read", address);
      return e_.scs_->io_read(address, size);
    } catch (...) {
      e_.keep_error();
      return 0;
    }
  }
  void io_write(std::uint32_t address, unsigned size, std::uint32_t value) override
  {
    ++e_.side_effects_;
    const bool trace = e_.scs_->trace_enabled();
    try {
      if (e_.scs_->name(address & ~3U).empty())
        e_.note_unknown_core("write", address);
      e_.scs_->io_write(address, size, value);
      if (e_.scs_->trace_enabled() != trace) { // DEMCR.TRCENA: the DWT from this instruction on
        std::uint32_t pc = 0;
        e_.dwt_.set_trace(!trace, e_.cycle_of_access(address, pc));
      }
    } catch (...) {
      e_.keep_error();
    }
    if (e_.scs_->take_attention())
      e_.stop_pending_ = true;
  }

private:
  ImageEngine &e_;
};

} // namespace sim
