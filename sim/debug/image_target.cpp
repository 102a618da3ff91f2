/*
 * Gives the debugger access to a simulated chip: registers through the CPU model, memory by
 * address region, and stops through engine breaks, memory hooks and the bus views. region() sorts
 * an address into memory, core registers, peripherals or nothing, and reads and writes choose
 * their path by it. breaks_ and watches_ remember what was set, so that the destructor can take it
 * out of the engine again. Erasing and programming change the engine's flash directly, and
 * flash_done() then tells the engine about it.
 */
#include "sim/debug/image_target.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/engine/elf_image.h"
#include "sim/engine/system_control.h"
#include "sim/debug/target_description.h"

namespace sim::debug {
namespace {

constexpr std::uint32_t kFlashBase = ChipMemory::kFlashBase, kFlashSize = ChipMemory::kFlashSize;
constexpr std::uint32_t kSramBase = ChipMemory::kSramBase;
constexpr std::uint32_t kCcmBase = 0x10000000, kCcmSize = 64 * 1024; // F407 only

// The subtraction runs only when a >= base, so it cannot wrap. base + size is not formed, because
// it would wrap to 0 for a block that ends at 4 GiB.
bool within(std::uint32_t a, std::uint32_t base, std::uint32_t size) { return a >= base && a - base < size; }

// Indexed by register number minus reg::first_system(), so the order here must match the numbering
// in the target description.
constexpr CoreReg kSystemRegs[] = {CoreReg::MSP,     CoreReg::PSP,       CoreReg::PRIMASK,
                                   CoreReg::BASEPRI, CoreReg::FAULTMASK, CoreReg::CONTROL};

} // namespace

ImageTarget::ImageTarget(Board &board, ImageEngine &engine, std::filesystem::path out_dir)
    : board_(board), engine_(engine), views_(board, std::move(out_dir)),
      sram_size_(chip_memory(engine.board()).sram_size)
{
  // A match on a bus becomes a stop request to the engine, with its description attached. The
  // callback holds `this`, so it must not be called once the target is gone.
  views_.bus().on_break = [this](const std::string &what) {
    engine_.request_debug_stop(StopEvent::of(StopEvent::Kind::BusBreak, what));
  };
}

ImageTarget::~ImageTarget() { clear_all_breaks(); }

CoreModel ImageTarget::core() const
{
  return engine_.image().board() == BoardKind::F103 ? CoreModel::CortexM3 : CoreModel::CortexM4;
}

bool ImageTarget::read_register(int regno, std::span<std::uint8_t> out)
{
  // A size of 0 refuses the numbers this core does not have, so the chain below needs no range
  // tests of its own.
  const std::size_t size = register_size(core(), regno);
  if (size == 0 || out.size() != size)
    return false;
  CortexM &cpu = engine_.cpu();
  // System registers are tested first because their starting number depends on the core. A double
  // register is put together from two single ones, the low half first: d3 is s6 in the low 32 bits
  // and s7 in the high ones.
  std::uint64_t v = 0;
  if (regno >= reg::first_system(core()))
    v = cpu.reg(kSystemRegs[regno - reg::first_system(core())]);
  else if (regno <= reg::kPc)
    v = cpu.reg(CoreReg(regno));
  else if (regno == reg::kXpsr)
    v = cpu.reg(CoreReg::XPSR);
  else if (regno < reg::kFpscr)
    v = cpu.sreg_bits(2 * (regno - reg::kD0)) | std::uint64_t(cpu.sreg_bits(2 * (regno - reg::kD0) + 1))
                                                    << 32;
  else
    v = cpu.reg(CoreReg::FPSCR);
  std::memcpy(out.data(), &v, size); // little-endian host, as the protocol's byte order
  return true;
}

bool ImageTarget::write_register(int regno, std::span<const std::uint8_t> value)
{
  const std::size_t size = register_size(core(), regno);
  if (size == 0 || value.size() != size)
    return false;
  std::uint64_t v = 0;
  std::memcpy(&v, value.data(), size);
  CortexM &cpu = engine_.cpu();
  // The pc loses bit 0, which in a code address only marks Thumb state: 0x08000101 is stored as
  // 0x08000100.
  if (regno >= reg::first_system(core()))
    cpu.set_reg(kSystemRegs[regno - reg::first_system(core())], std::uint32_t(v));
  else if (regno == reg::kPc)
    cpu.set_reg(CoreReg::PC, std::uint32_t(v) & ~1U);
  else if (regno < reg::kPc)
    cpu.set_reg(CoreReg(regno), std::uint32_t(v));
  else if (regno == reg::kXpsr)
    cpu.set_reg(CoreReg::XPSR, std::uint32_t(v));
  else if (regno < reg::kFpscr) {
    cpu.set_sreg_bits(2 * (regno - reg::kD0), std::uint32_t(v));
    cpu.set_sreg_bits(2 * (regno - reg::kD0) + 1, std::uint32_t(v >> 32));
  } else
    cpu.set_reg(CoreReg::FPSCR, std::uint32_t(v));
  return true;
}

// `span` gets the number of bytes from `a` to the end of its block, so callers can take that many
// without asking again: 0x10 bytes into the SRAM it is sram_size_ - 0x10. For None it is left as
// it was.
ImageTarget::Region ImageTarget::region(std::uint32_t a, std::uint32_t &span) const
{
  const auto in = [&](std::uint32_t base, std::uint32_t size) {
    if (!within(a, base, size))
      return false;
    span = base + size - a;
    return true;
  };
  if (in(kFlashBase, kFlashSize) || in(0, kFlashSize) || in(kSramBase, sram_size_) ||
      (core() == CoreModel::CortexM4 && in(kCcmBase, kCcmSize)))
    return Region::Memory;
  if (in(SystemControl::kBase, SystemControl::kSize))
    return Region::Core;
  for (const regs::Range &r : engine_.registers().ranges())
    if (in(r.base, r.size))
      return Region::Peripheral;
  return Region::None;
}

std::uint32_t ImageTarget::peek_word(Region r, std::uint32_t aligned) const
{
  return r == Region::Core ? engine_.system_control().peek(aligned) : engine_.registers().peek(aligned, 4);
}

// Goes block by block, so one read may cross from one region into the next. It stops at the first
// address that belongs to none and returns the count up to there, which may be 0.
std::size_t ImageTarget::read_memory(std::uint32_t address, std::span<std::uint8_t> out)
{
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint32_t a = address + std::uint32_t(done);
    std::uint32_t span = 0;
    const Region r = region(a, span);
    if (r == Region::None)
      break;
    const std::size_t n = std::min<std::size_t>(span, out.size() - done);
    if (r == Region::Memory) {
      if (!engine_.cpu().read_memory(a, out.subspan(done, n)))
        break;
    } else {
      // Registers are peeked as whole aligned words and the wanted byte is shifted out: for
      // 0x40000006 the word at 0x40000004 is shifted right by 16.
      for (std::size_t i = 0; i < n; ++i)
        out[done + i] = std::uint8_t(peek_word(r, (a + std::uint32_t(i)) & ~3U) >> (8 * ((a + i) & 3U)));
    }
    done += n;
  }
  return done;
}

// The end is formed in 64 bits, so a range running past 0xFFFFFFFF does not wrap to a small
// address and pass. Flash is left out, as it changes through erase_flash() and program_flash().
bool ImageTarget::writable_memory(std::uint32_t address, std::uint32_t length) const
{
  const std::uint64_t end = std::uint64_t(address) + length;
  const auto inside = [&](std::uint32_t base, std::uint32_t size) {
    return address >= base && end <= base + std::uint64_t(size);
  };
  return inside(kSramBase, sram_size_) || (core() == CoreModel::CortexM4 && inside(kCcmBase, kCcmSize));
}

std::size_t ImageTarget::write_memory(std::uint32_t address, std::span<const std::uint8_t> data)
{
  if (writable_memory(address, std::uint32_t(data.size())))
    return engine_.cpu().write_memory(address, data) ? data.size() : 0;
  // A register write through its model, side effects and all, as a probe's would be.
  std::uint32_t span = 0;
  const Region r = region(address, span);
  const std::size_t size = data.size();
  // Registers take one aligned access of 1, 2 or 4 bytes. With size 4 the mask is 3, so 0x40000004
  // passes and 0x40000006 leaves 2 and is refused.
  if ((r != Region::Peripheral && r != Region::Core) || (size != 1 && size != 2 && size != 4) ||
      (address & (size - 1)) != 0)
    return 0; // flash, the panel window, nothing
  std::uint32_t value = 0;
  std::memcpy(&value, data.data(), size);
  if (r == Region::Core)
    engine_.system_control().io_write(address, unsigned(size), value);
  else
    engine_.registers().write(address, unsigned(size), value, engine_.cpu().reg(CoreReg::PC));
  return size;
}

bool ImageTarget::set_breakpoint(std::uint32_t address, bool on)
{
  // With bit 0 cleared, a Thumb address and the plain one name the same break when it is set and
  // when it is removed.
  address &= ~1U;
  engine_.set_debug_break(address, on);
  if (on)
    breaks_.insert(address);
  else
    breaks_.erase(address);
  return true;
}

// A watch is known by kind, address and length together, so removal must repeat all three. Setting
// the same one twice adds no second hook, and removing an unknown one still reports success.
bool ImageTarget::set_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length, bool on)
{
  const auto key = std::make_tuple(kind, address, length);
  const auto it = watches_.find(key);
  if (!on) {
    if (it != watches_.end()) {
      engine_.cpu().remove_hook(it->second);
      watches_.erase(it);
    }
    return true;
  }
  std::uint32_t span = 0;
  if (region(address, span) != Region::Memory || span < length)
    return false; // memory only: an I/O access done again on resuming would be seen twice
  // The end address is inclusive: 4 bytes at 0x20000010 end at 0x20000013. The two flags ask for
  // reads unless the kind is Write, and for writes unless it is Read, so Access gets both.
  if (it == watches_.end())
    watches_.emplace(key, engine_.cpu().add_watch(address, address + length - 1, kind != WatchKind::Write,
                                                  kind != WatchKind::Read));
  return true;
}

void ImageTarget::set_bus_break(BusMatch match, std::uint16_t value) { views_.bus().set_break(match, value); }

void ImageTarget::clear_bus_break() { views_.bus().clear_break(); }

// The hooks are removed before the lists are cleared, because the lists hold the handles needed
// for that.
void ImageTarget::clear_all_breaks()
{
  for (const std::uint32_t address : breaks_)
    engine_.set_debug_break(address, false);
  for (const auto &[key, hook] : watches_)
    engine_.cpu().remove_hook(hook);
  breaks_.clear();
  watches_.clear();
  clear_bus_break();
}

std::vector<MemoryRegion> ImageTarget::memory_map() const
{
  using K = MemoryRegion::Kind;
  // The debugger by default refuses addresses outside the map it is given, so the peripherals and
  // the core's block are listed too, as Ram.
  std::vector<MemoryRegion> map;
  map.push_back({K::Rom, 0, kFlashSize}); // the boot alias of the main flash
  if (core() == CoreModel::CortexM4) {
    map.push_back({K::Ram, kCcmBase, kCcmSize});
    // Sectors 0-3 of 16 KiB, 4 of 64 KiB, then 128 KiB each.
    map.push_back({K::Flash, kFlashBase, 0x10000, 0x4000});
    map.push_back({K::Flash, kFlashBase + 0x10000, 0x10000, 0x10000});
    map.push_back({K::Flash, kFlashBase + 0x20000, kFlashSize - 0x20000, 0x20000});
  } else {
    map.push_back({K::Flash, kFlashBase, kFlashSize, 0x800}); // 2 KiB pages
  }
  map.push_back({K::Ram, kSramBase, sram_size_});
  map.push_back({K::Ram, 0x40000000, 0x20000000}); // the peripherals
  map.push_back({K::Ram, 0x60000000, 0x40000000}); // the external memory controller's banks
  map.push_back({K::Ram, 0xE0000000, 0x20000000}); // the core's private block
  return map;
}

// Rounds down to a block start inside its region: on the Cortex-M4, 0x5000 bytes into the flash
// gives 0x5000 / 0x4000 = 1, so the block starts at 0x4000 from the base. A size of 0 means the
// address is not in flash.
std::pair<std::uint32_t, std::uint32_t> ImageTarget::erase_block(std::uint32_t address) const
{
  for (const MemoryRegion &r : memory_map())
    if (r.kind == MemoryRegion::Kind::Flash && within(address, r.start, r.length)) {
      const std::uint32_t start = r.start + (address - r.start) / r.block * r.block;
      return {start, r.block};
    }
  return {0, 0};
}

// The whole range is checked before a byte changes. Every step must begin at a block start and end
// inside the range: with 0x800-byte pages, 0x1000 from the base takes two steps, while 0xC00 fails
// at the second.
std::string ImageTarget::erase_flash(std::uint32_t address, std::uint32_t length)
{
  char why[120];
  const std::uint64_t end = std::uint64_t(address) + length;
  for (std::uint64_t a = address; a < end;) {
    const auto [start, size] = erase_block(std::uint32_t(a));
    if (size == 0 || start != a || a + size > end) {
      std::snprintf(why, sizeof why, "erase of 0x%08X..0x%08X: not whole erase blocks of the flash",
                    unsigned(address), unsigned(end - 1));
      return why;
    }
    a += size;
  }
  // Erased flash reads as all ones.
  std::fill_n(engine_.flash().begin() + (address - kFlashBase), length, std::uint8_t{0xFF});
  return {};
}

std::string ImageTarget::program_flash(std::uint32_t address, std::span<const std::uint8_t> data)
{
  // The end is summed in 64 bits so that it cannot wrap. The bytes replace what is there; erasing
  // beforehand is left to the debugger.
  if (!(address >= kFlashBase &&
        std::uint64_t(address) + data.size() <= std::uint64_t(kFlashBase) + kFlashSize)) {
    char why[120];
    std::snprintf(why, sizeof why, "write of %zu bytes at 0x%08X: outside the flash (0x%08X..0x%08X)",
                  data.size(), unsigned(address), unsigned(kFlashBase),
                  unsigned(kFlashBase + kFlashSize - 1));
    return why;
  }
  std::copy(data.begin(), data.end(), engine_.flash().begin() + (address - kFlashBase));
  return {};
}

// One notice covers all the erases and writes before it, so it belongs at the end of a load.
void ImageTarget::flash_done() { engine_.flash_changed(); }

void ImageTarget::reset() { board_.system_reset(); }

} // namespace sim::debug
