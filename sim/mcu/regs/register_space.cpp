/*
 * Routes each bus access of the core to the peripheral block and 32-bit register at its address,
 * and does the lane arithmetic for byte and halfword accesses. The blocks are built once for the
 * microcontroller's family and kept sorted by base, so a lookup is a binary search followed by the
 * block's own. Reads and writes count the access and sync a clocked block before using its value;
 * an unclocked block is reported to the clock rules instead. The observer hears of the access
 * last. Accesses that match no register go into a tally with a few worked examples.
 */
#include "register_space.h"

#include <algorithm>
#include <cstdio>

#include "sim/mcu/clock_rules.h"
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/blocks.h"

namespace sim::regs {
namespace {

constexpr std::size_t kExamples = 8;

// The bits of the word at `address & ~3` that an access of `size` bytes covers.
std::uint32_t lane_mask(std::uint32_t address, unsigned size)
{
  // A 32-bit shift by 32 is undefined, so a full word takes its mask directly. A halfword at
  // address 2 gives 0xFFFF << 16 = 0xFFFF0000.
  const std::uint32_t bytes = size >= 4 ? 0xFFFFFFFFU : (1U << (8 * size)) - 1U;
  return bytes << (8 * (address & 3U));
}

} // namespace

struct RegisterSpace::Impl
{
  explicit Impl(Mcu &m) : mcu(m)
  {
    if (m.family() == Family::F1)
      add_f1_blocks(m, blocks);
    else
      add_f4_blocks(m, blocks);
    // block_at() searches by base and depends on this order; the ranges below inherit it.
    std::sort(blocks.begin(), blocks.end(),
              [](const auto &a, const auto &b) { return a->base() < b->base(); });
    for (const auto &b : blocks)
      ranges.push_back({b->base(), b->size()});
  }

  Mcu &mcu;
  Blocks blocks;
  std::vector<Range> ranges;
  std::uint64_t unknown = 0;
  std::vector<std::string> examples;
  std::function<std::string(std::uint32_t)> symbolizer;
  RegisterObserver *observer = nullptr;
  std::string unknown_name; // the trace's name of the last unknown access

  Block *block_at(std::uint32_t address) const
  {
    auto it = std::upper_bound(blocks.begin(), blocks.end(), address,
                               [](std::uint32_t a, const auto &b) { return a < b->base(); });
    // The search stops at the first block whose base lies above the address, so the candidate is
    // the one before it; with none before, the address is below every block.
    if (it == blocks.begin())
      return nullptr;
    Block *b = std::prev(it)->get();
    return address - b->base() < b->size() ? b : nullptr;
  }

  // The block and register at `address` (a register of its word), or a register of -1.
  std::pair<Block *, int> find(std::uint32_t address, unsigned size) const
  {
    Block *b = block_at(address);
    // A bad size or a misaligned address matches no register, but the block is still returned so
    // that the report can name it. The alignment test also keeps an access within one word.
    if (b == nullptr || (size != 1 && size != 2 && size != 4) || (address & (size - 1)) != 0)
      return {b, -1};
    return {b, b->find((address - b->base()) & ~3U)};
  }

  void note_unknown(const char *what, std::uint32_t address, std::uint32_t pc, const Block *b)
  {
    ++unknown;
    char line[96];
    if (b != nullptr)
      std::snprintf(line, sizeof line, "%.*s+0x%03X", int(b->name().size()), b->name().data(),
                    unsigned(address - b->base()));
    else
      std::snprintf(line, sizeof line, "0x%08X", unsigned(address));
    // Set before the limit on examples is tested, because the observer is given this name for
    // every unknown access, not just the first eight.
    unknown_name = line;
    if (examples.size() >= kExamples)
      return;
    std::snprintf(line, sizeof line, "%s 0x%08X at pc 0x%08X", what, unsigned(address), unsigned(pc));
    std::string s = line;
    if (symbolizer)
      s += " (" + symbolizer(pc) + ")";
    examples.push_back(std::move(s));
  }
};

RegisterSpace::RegisterSpace(Mcu &mcu) : impl_(std::make_unique<Impl>(mcu)) {}
RegisterSpace::~RegisterSpace() = default;

std::span<const Range> RegisterSpace::ranges() const { return impl_->ranges; }

std::uint32_t RegisterSpace::read(std::uint32_t address, unsigned size, std::uint32_t pc)
{
  Impl &s = *impl_;
  const auto [b, reg] = s.find(address, size);
  if (reg < 0) {
    s.note_unknown("read", address, pc, b);
    if (s.observer)
      s.observer->on_register(s.mcu.clock().now(), false, s.unknown_name, 0);
    return 0;
  }
  b->count(reg, false); // a register that is only present counts its accesses
  std::uint32_t word = 0;
  if (b->clocked()) { // an unclocked block reads zero
    // The order matters: the block syncs first, the value is taken next, and after_read() comes
    // last so that its effects cannot alter the word being returned.
    b->sync();
    word = b->value(reg);
    b->after_read(reg);
  } else {
    s.mcu.rules().unclocked_access(b->full_name(reg), false, s.mcu.clock().now());
  }
  if (s.observer)
    s.observer->on_register(s.mcu.clock().now(), false, b->full_name(reg), word);
  // A byte read at offset 1 of 0x12345678 keeps 0x00005600 and returns 0x56.
  return (word & lane_mask(address, size)) >> (8 * (address & 3U));
}

void RegisterSpace::write(std::uint32_t address, unsigned size, std::uint32_t value, std::uint32_t pc)
{
  Impl &s = *impl_;
  const auto [b, reg] = s.find(address, size);
  if (reg < 0) {
    s.note_unknown("write", address, pc, b);
    if (s.observer)
      s.observer->on_register(s.mcu.clock().now(), true, s.unknown_name, value);
    return;
  }
  b->count(reg, true);
  // A narrower store changes its lanes of the word; the others keep what a read gives.
  const std::uint32_t mask = lane_mask(address, size);
  std::uint32_t word = (value << (8 * (address & 3U))) & mask;
  if (b->clocked()) { // an unclocked block ignores writes
    b->sync();
    // The other lanes come from value() without after_read(), so a narrow store does not set off
    // the effects of a read. Writing byte 0xAB at offset 1 over 0x12345678 stores 0x1234AB78.
    if (mask != 0xFFFFFFFFU)
      word |= b->value(reg) & ~mask;
    b->store(reg, word);
  } else {
    s.mcu.rules().unclocked_access(b->full_name(reg), true, s.mcu.clock().now());
  }
  if (s.observer)
    s.observer->on_register(s.mcu.clock().now(), true, b->full_name(reg), word);
}

std::uint32_t RegisterSpace::peek(std::uint32_t address, unsigned size) const
{
  const auto [b, reg] = impl_->find(address, size);
  if (reg < 0 || !b->clocked())
    return 0;
  return (b->value(reg) & lane_mask(address, size)) >> (8 * (address & 3U));
}

std::string_view RegisterSpace::name(std::uint32_t address) const
{
  // Rounded down to its word, so any byte address inside a register finds it.
  const auto [b, reg] = impl_->find(address & ~3U, 4);
  return reg < 0 ? std::string_view{} : b->full_name(reg);
}

Time RegisterSpace::next_change(std::uint32_t address) const
{
  const Time now = impl_->mcu.clock().now();
  const auto [b, reg] = impl_->find(address & ~3U, 4);
  if (reg < 0)
    return now;
  if (!b->clocked())
    return kNever;
  // A time already past is raised to the present, so the caller is never sent backwards.
  return std::max(b->next_change(reg), now);
}

void RegisterSpace::reset()
{
  for (const auto &b : impl_->blocks)
    b->reset();
}

std::vector<std::string> RegisterSpace::unmodelled_accesses() const
{
  std::vector<Block::Access> all;
  for (const auto &b : impl_->blocks) // the blocks only present, and the registers of a model only present
    b->accesses(all);
  auto times = [](std::uint64_t n) { return n == 1 ? std::string("once") : std::to_string(n) + " times"; };
  std::vector<std::string> lines;
  for (const Block::Access &a : all) {
    std::string line(a.name);
    if (a.writes != 0)
      line += " written " + times(a.writes);
    // The comma appears only when a write count stands before it.
    if (a.reads != 0)
      line += std::string(a.writes != 0 ? "," : "") + " read " + times(a.reads);
    lines.push_back(line + ", not modelled");
  }
  return lines;
}

void RegisterSpace::power_on()
{
  for (const auto &b : impl_->blocks)
    b->power_on();
}

std::uint64_t RegisterSpace::unknown_count() const { return impl_->unknown; }
const std::vector<std::string> &RegisterSpace::unknown_examples() const { return impl_->examples; }
void RegisterSpace::set_symbolizer(std::function<std::string(std::uint32_t)> s)
{
  impl_->symbolizer = std::move(s);
}
void RegisterSpace::set_observer(RegisterObserver *observer) { impl_->observer = observer; }

} // namespace sim::regs
