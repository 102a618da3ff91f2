// A chip image for one of the boards: its load segments, the function symbols that name
// places in reports, and its GNU build id. Anything the chip would not boot is refused
// with one line saying why.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/board/engine.h"

namespace sim {

class ImageError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// The memories of each board's microcontroller.
struct ChipMemory
{
  static constexpr std::uint32_t kFlashBase = 0x08000000;
  static constexpr std::uint32_t kFlashSize = 512 * 1024;
  static constexpr std::uint32_t kSramBase = 0x20000000;
  std::uint32_t sram_size;
  unsigned vectors; // entries of the vector table: 16 of the core and the interrupts
  const char *chip;
};
ChipMemory chip_memory(BoardKind board);

struct LoadSegment
{
  std::uint32_t address; // where the image puts it (the load address)
  std::vector<std::uint8_t> bytes;
};

class ElfImage
{
public:
  // Throws ImageError ("FILE: reason") for anything the chip would not boot. The board is
  // `board` when given, else the one whose core the code is built for (its build
  // attributes), else the one whose vector table length it has.
  static ElfImage load(const std::string &path, std::optional<BoardKind> board = std::nullopt);

  const std::string &path() const { return path_; }
  BoardKind board() const { return board_; }
  // Hexadecimal, or "none" when the image has no build-id note.
  const std::string &build_id() const { return build_id_; }
  std::span<const LoadSegment> segments() const { return segments_; }

  // The function at `address` ("HAL_Delay", "HAL_Delay+0x12"), or the address in hex.
  std::string symbolize(std::uint32_t address) const;
  // The function that contains `address`, without an offset; empty when none does.
  std::string_view function_at(std::uint32_t address) const;
  std::optional<std::uint32_t> symbol(std::string_view name) const;

private:
  struct Symbol
  {
    std::uint32_t address, size;
    std::string name;
  };
  const Symbol *find(std::uint32_t address) const;
  // The bytes at `address` once every segment is applied in order; false where none is.
  bool loaded(std::uint32_t address, std::span<std::uint8_t> out) const;
  unsigned table_entries(unsigned most) const;

  std::string path_;
  BoardKind board_ = BoardKind::F407;
  std::string build_id_ = "none";
  std::vector<LoadSegment> segments_;
  std::vector<Symbol> functions_; // sorted by address
  std::vector<Symbol> all_;       // every named symbol, for symbol()
};

} // namespace sim
