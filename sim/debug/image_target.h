// The debugger's view of a chip image on the emulated core: the core's registers (the
// FPU's on the M4), memory as its buses see it (flash, SRAM, CCM; peripheral and core
// registers read through their models without side effects), breakpoints and
// watchpoints as core hooks, the bus break, a system reset, and the board's views.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "sim/board/board.h"
#include "sim/debug/board_views.h"
#include "sim/debug/debug_target.h"
#include "sim/engine/image_engine.h"

namespace sim::debug {

class ImageTarget final : public DebugTarget
{
public:
  ImageTarget(Board &board, ImageEngine &engine, std::filesystem::path out_dir);
  ~ImageTarget();
  ImageTarget(const ImageTarget &) = delete;
  ImageTarget &operator=(const ImageTarget &) = delete;

  CoreModel core() const override;
  bool read_register(int regno, std::span<std::uint8_t> out) override;
  bool write_register(int regno, std::span<const std::uint8_t> value) override;
  std::size_t read_memory(std::uint32_t address, std::span<std::uint8_t> out) override;
  std::size_t write_memory(std::uint32_t address, std::span<const std::uint8_t> data) override;
  bool set_breakpoint(std::uint32_t address, bool on) override;
  bool set_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length, bool on) override;
  void set_bus_break(BusMatch match, std::uint16_t value) override;
  void clear_bus_break() override;
  void clear_all_breaks() override;
  std::vector<MemoryRegion> memory_map() const override;
  std::string erase_flash(std::uint32_t address, std::uint32_t length) override;
  std::string program_flash(std::uint32_t address, std::span<const std::uint8_t> data) override;
  void flash_done() override;
  void reset() override;
  std::uint64_t now_ns() const override { return views_.now_ns(); }
  std::string picture(const std::string &name) override { return views_.picture(name); }
  std::vector<BusAccess> last_bus_accesses(std::size_t count) const override
  {
    return views_.bus().last(count);
  }

private:
  enum class Region : std::uint8_t
  {
    None,
    Memory,     // flash (and its alias at 0), SRAM, CCM
    Peripheral, // the family's register blocks
    Core,       // the core's private block
  };
  // The region at `address` and how many bytes of it follow from there.
  Region region(std::uint32_t address, std::uint32_t &span) const;
  bool writable_memory(std::uint32_t address, std::uint32_t length) const;
  std::uint32_t peek_word(Region r, std::uint32_t aligned) const;
  // The erase block at `address` in the main flash: its start and size (0: not flash).
  std::pair<std::uint32_t, std::uint32_t> erase_block(std::uint32_t address) const;

  Board &board_;
  ImageEngine &engine_;
  BoardViews views_;
  std::uint32_t sram_size_;
  std::set<std::uint32_t> breaks_;
  std::map<std::tuple<WatchKind, std::uint32_t, std::uint32_t>, std::size_t> watches_;
};

} // namespace sim::debug
