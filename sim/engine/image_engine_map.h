// The rest of each chip's memory map, around the peripheral blocks and the core's private
// block: the bit-band aliases of the SRAM and of the peripherals, the instrumentation
// trace block's stimulus ports (to the console), the debug unit's identity and freeze
// registers, the factory words of the system memory (unique ID, flash size, option bytes)
// and the external-memory regions the board leaves unconnected.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "image_engine.h"

namespace sim {

class ImageEngine::MemoryMap
{
public:
  explicit MemoryMap(ImageEngine &e);
  void map(CortexM &cpu);
  void power_on(); // the trace and debug blocks are reset at power-on only

private:
  // 0x22000000: one word per bit of the SRAM.
  class SramBitBand final : public IoHandler
  {
  public:
    explicit SramBitBand(ImageEngine &e) : e_(e) {}
    std::uint32_t io_read(std::uint32_t address, unsigned size) override;
    void io_write(std::uint32_t address, unsigned size, std::uint32_t value) override;

  private:
    ImageEngine &e_;
  };
  // 0x42000000: one word per bit of the peripheral registers, read-modify-write of the word.
  class PeripheralBitBand final : public IoHandler
  {
  public:
    explicit PeripheralBitBand(ImageEngine &e) : e_(e) {}
    std::uint32_t io_read(std::uint32_t address, unsigned size) override;
    void io_write(std::uint32_t address, unsigned size, std::uint32_t value) override;

  private:
    ImageEngine &e_;
  };
  // 0xE0000000: the ITM. Stimulus port writes go out as the console's bytes once the
  // firmware has set DEMCR.TRCENA, TCR.ITMENA and the port's TER bit.
  class Itm final : public IoHandler
  {
  public:
    explicit Itm(ImageEngine &e) : e_(e) {}
    void reset();
    std::uint32_t io_read(std::uint32_t address, unsigned size) override;
    void io_write(std::uint32_t address, unsigned size, std::uint32_t value) override;

  private:
    bool on() const;
    ImageEngine &e_;
    std::uint32_t ter_ = 0, tpr_ = 0, tcr_ = 0;
    bool locked_ = true;
  };
  // 0xE0042000: DBGMCU, the device and revision identifiers and the freeze bits.
  class DebugMcu final : public IoHandler
  {
  public:
    explicit DebugMcu(ImageEngine &e) : e_(e) {}
    void reset() { words_ = {}; }
    std::uint32_t io_read(std::uint32_t address, unsigned size) override;
    void io_write(std::uint32_t address, unsigned size, std::uint32_t value) override;

  private:
    ImageEngine &e_;
    std::array<std::uint32_t, 3> words_{}; // CR, APB1_FZ, APB2_FZ
  };
  // Read-only factory words in the system memory; the boot loader itself is not here and
  // reads 0, and writes go nowhere.
  class SystemMemory final : public IoHandler
  {
  public:
    SystemMemory(ImageEngine &e, std::uint32_t base, std::uint32_t size);
    std::uint32_t io_read(std::uint32_t address, unsigned size) override;
    void io_write(std::uint32_t, unsigned, std::uint32_t) override {}
    std::uint32_t base() const { return base_; }
    std::uint32_t size() const { return std::uint32_t(bytes_.size()); }

  private:
    void put(std::uint32_t address, std::span<const std::uint8_t> bytes);
    std::uint32_t base_;
    std::vector<std::uint8_t> bytes_;
  };
  // 0x60000000-0x6BFFFFFF: FSMC bank 1 regions 1 to 3, with nothing on them: an enabled
  // region reads the undriven data lines (all ones) and takes writes into nothing, in its
  // timing; a disabled one, or the controller unclocked, answers with a bus error.
  class EmptyRegions final : public IoHandler
  {
  public:
    explicit EmptyRegions(ImageEngine &e) : e_(e) {}
    std::uint32_t io_read(std::uint32_t address, unsigned size) override;
    void io_write(std::uint32_t address, unsigned size, std::uint32_t value) override;

  private:
    bool cycle(std::uint32_t address, unsigned size, bool write);
    ImageEngine &e_;
  };

  ImageEngine &e_;
  SramBitBand sram_bit_band_;
  PeripheralBitBand peripheral_bit_band_;
  Itm itm_;
  DebugMcu dbgmcu_;
  std::vector<SystemMemory> system_memory_;
  EmptyRegions empty_regions_;
};

} // namespace sim
