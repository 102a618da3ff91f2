// A stand-in for the emulated core behind the debugger's stub: a little memory map
// (flash, SRAM, one read-only peripheral register), and a "program"
// of two-byte instructions looping over the first 0x200 bytes of flash, the one at
// kStorePc storing a running count to kStoreAddress and the one at kLoadPc loading it,
// one microsecond of virtual time each. It ends after `end_after` instructions.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/debug/debug_session.h"
#include "sim/debug/debug_target.h"
#include "sim/debug/target_description.h"

namespace debugtest {

using namespace sim::debug;

// Plays the core that a DebugSession controls, so the stub can be exercised without the emulator.
// run() asks the session how to go on, resume() executes until something stops it, and the stop
// goes back to the session, whose answer starts the next round. Between stops the session can
// reach registers, memory, flash and breakpoints through the overridden methods, which act on the
// same members that the run loop reads. Most of that state is public so a test can look at it or
// set it directly. Virtual time is derived from the instruction count alone.
class FakeTarget final : public DebugTarget
{
public:
  static constexpr std::uint32_t kFlash = 0x08000000, kFlashSize = 0x1000;
  static constexpr std::uint32_t kSram = 0x20000000, kSramSize = 0x1000;
  static constexpr std::uint32_t kPeripheral = 0x40013800; // one word, readable only
  // Both addresses lie inside the loop, the store first, so the load sees the count stored in the
  // same round.
  static constexpr std::uint32_t kStorePc = 0x08000100, kLoadPc = 0x08000120;
  static constexpr std::uint32_t kStoreAddress = 0x20000010;
  static constexpr std::uint32_t kResetPc = 0x08000000;

  // Fills flash with a pattern that depends on the address (01, 08, 0F and so on, repeating every
  // 256 bytes), so a read from a slightly wrong place shows up. The call to reset() counts, so a
  // new target already has resets at 1.
  explicit FakeTarget(CoreModel core, std::uint64_t end_after = 1'000'000)
      : core_(core), end_after_(end_after)
  {
    for (std::uint32_t i = 0; i < kFlashSize; ++i)
      flash_[i] = std::uint8_t(i * 7 + 1);
    reset();
  }

  // What the tests look at.
  std::array<std::uint32_t, 17> r{}; // r0-r15, xpsr
  std::array<std::uint64_t, 16> d{};
  std::uint32_t fpscr = 0;
  std::array<std::uint32_t, reg::kSystemCount> sys{}; // msp, psp, primask, basepri, faultmask, control
  std::uint32_t status = 0xC0;                        // the peripheral register
  std::uint64_t instructions = 0;                     // executed since power-on
  int resets = 0;
  int polls = 0;        // calls of the interrupt poll
  std::string pictures; // names asked for
  std::set<std::uint32_t> breakpoints;
  struct Watch
  {
    WatchKind kind;
    std::uint32_t address, length;
    // Length takes no part in the order: an address holds at most one watch of each kind, and an
    // erase finds it whatever length is named.
    bool operator<(const Watch &o) const
    {
      return address < o.address || (address == o.address && kind < o.kind);
    }
  };
  std::set<Watch> watches;
  bool bus_break_set = false;
  std::uint16_t bus_break_value = 0;

  CoreModel core() const override { return core_; }

  // The system registers are tested first because where their numbers start depends on the core.
  // The floating-point numbers exist on the Cortex-M4 only; on the other core they are refused
  // with false.
  bool read_register(int regno, std::span<std::uint8_t> out) override
  {
    if (regno >= reg::first_system(core_) && regno < register_count(core_))
      std::memcpy(out.data(), &sys[regno - reg::first_system(core_)], out.size());
    else if (regno <= reg::kXpsr)
      std::memcpy(out.data(), &r[regno], 4);
    else if (core_ == CoreModel::CortexM4 && regno < reg::kFpscr)
      std::memcpy(out.data(), &d[regno - reg::kD0], 8);
    else if (core_ == CoreModel::CortexM4 && regno == reg::kFpscr)
      std::memcpy(out.data(), &fpscr, 4);
    else
      return false;
    return true;
  }
  bool write_register(int regno, std::span<const std::uint8_t> value) override
  {
    if (regno >= reg::first_system(core_) && regno < register_count(core_)) {
      // The value may be narrower than the word, so the word is cleared first; otherwise old upper
      // bytes would remain.
      sys[regno - reg::first_system(core_)] = 0;
      std::memcpy(&sys[regno - reg::first_system(core_)], value.data(), value.size());
    } else if (regno <= reg::kXpsr)
      std::memcpy(&r[regno], value.data(), 4);
    else if (core_ == CoreModel::CortexM4 && regno < reg::kFpscr)
      std::memcpy(&d[regno - reg::kD0], value.data(), 8);
    else if (core_ == CoreModel::CortexM4 && regno == reg::kFpscr)
      std::memcpy(&fpscr, value.data(), 4);
    else
      return false;
    return true;
  }

  // Returns how many bytes were read before the first unmapped address, so a range running off the
  // end is cut and not refused: 8 bytes from 0x20000FFC give 4.
  std::size_t read_memory(std::uint32_t address, std::span<std::uint8_t> out) override
  {
    std::size_t n = 0;
    for (; n < out.size(); ++n) {
      const std::uint8_t *b = byte(address + std::uint32_t(n));
      if (b)
        out[n] = *b;
      else if (address + n >= kPeripheral && address + n < kPeripheral + 4)
        out[n] = std::uint8_t(status >> (8 * (address + n - kPeripheral))); // peek: no side effect
      else
        break;
    }
    return n;
  }
  // Stops at the first byte that is not flash or SRAM and returns the count so far. The peripheral
  // word is not writable, so a write there returns 0.
  std::size_t write_memory(std::uint32_t address, std::span<const std::uint8_t> data) override
  {
    std::size_t n = 0;
    for (; n < data.size(); ++n) {
      std::uint8_t *b = byte(address + std::uint32_t(n));
      if (!b)
        break;
      *b = data[n];
    }
    return n;
  }

  // The core's run loop: one instruction (step) or until a stop; nullopt when the run is
  // over. `interrupt` is polled every 64 instructions.
  std::optional<StopEvent> resume(bool step, const std::function<bool()> &interrupt)
  {
    // Lets the instruction resumed from run even if a breakpoint sits on it; without this,
    // continuing from a breakpoint would stop at the same place for ever.
    bool first = true;
    for (;;) {
      // Tested before the stops, so once the limit is reached the run is over even if a breakpoint
      // waits at this pc.
      if (instructions >= end_after_)
        return std::nullopt;
      if (!first && breakpoints.count(r[reg::kPc])) // the one resumed from is passed
        return StopEvent::of(StopEvent::Kind::Breakpoint);
      // There is no exemption for the first instruction: resuming with the watch still set stops
      // again without executing anything, so it must be removed to get past.
      if (const Watch *w = watch_hit()) // before the access, even on the first instruction
        return StopEvent::watchpoint(w->kind, kStoreAddress);
      // The count is compared before the store adds to it. With a value of 5 the stop comes when
      // five stores are done and the sixth is about to run.
      if (!first && bus_break_set && r[reg::kPc] == kStorePc && counter() == bus_break_value)
        return StopEvent::of(StopEvent::Kind::BusBreak, "bus: W RAM matched");
      // The count of executed instructions decides, so the poll comes at 0, 64, 128 and so on,
      // before that instruction runs, and also when single-stepping.
      if ((instructions & 63) == 0) {
        ++polls;
        if (interrupt())
          return StopEvent::of(StopEvent::Kind::Interrupted);
      }
      execute();
      first = false;
      if (step)
        return StopEvent::of(StopEvent::Kind::Step);
    }
  }

  bool set_breakpoint(std::uint32_t address, bool on) override
  {
    // Instructions start at even addresses, so an odd address is refused, for removal as well as
    // for setting.
    if (address & 1)
      return false;
    on ? (void)breakpoints.insert(address) : (void)breakpoints.erase(address);
    return true;
  }
  bool set_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length, bool on) override
  {
    on ? (void)watches.insert({kind, address, length}) : (void)watches.erase({kind, address, length});
    return true;
  }
  // The kind of match is ignored; only the value is kept, and a later call replaces it.
  void set_bus_break(BusMatch, std::uint16_t value) override
  {
    bus_break_set = true;
    bus_break_value = value;
  }
  void clear_bus_break() override { bus_break_set = false; }
  void clear_all_breaks() override
  {
    breakpoints.clear();
    watches.clear();
    bus_break_set = false;
  }

  // A whole run under a debug session, as the engine's run loop drives it; returns the
  // exit code, or -1 when the debugger ended the run.
  int run(DebugSession &session)
  {
    DebugSession::Resume next = session.start();
    for (;;) {
      if (next == DebugSession::Resume::Kill || next == DebugSession::Resume::Lost)
        return -1;
      // Anything other than Step runs on until a stop; the session's stop request is what the poll
      // inside resume() looks at.
      const auto stop = resume(next == DebugSession::Resume::Step, [&] { return session.stop_requested(); });
      if (!stop) {
        // Reported only when the program reaches its own end, not when the debugger killed the run
        // or was lost.
        session.finished(0);
        return 0;
      }
      next = session.stopped(*stop);
    }
  }

  // Flash of four 1 KiB blocks.
  static constexpr std::uint32_t kFlashBlock = 0x400;
  int flash_done_calls = 0;
  std::vector<MemoryRegion> memory_map() const override
  {
    // The peripheral word is listed as four bytes of RAM, although write_memory() stores nothing
    // there.
    return {{MemoryRegion::Kind::Flash, kFlash, kFlashSize, kFlashBlock},
            {MemoryRegion::Kind::Ram, kSram, kSramSize},
            {MemoryRegion::Kind::Ram, kPeripheral, 4}};
  }
  // Takes whole 0x400-byte blocks only: 0x08000400 with length 0x400 is accepted, length 0x200 is
  // not. An empty string means success, as it does for program_flash().
  std::string erase_flash(std::uint32_t address, std::uint32_t length) override
  {
    if (address < kFlash || address + length > kFlash + kFlashSize || address % kFlashBlock != 0 ||
        length % kFlashBlock != 0)
      return "not whole blocks of the flash";
    std::fill_n(flash_.begin() + (address - kFlash), length, std::uint8_t{0xFF});
    return {};
  }
  std::string program_flash(std::uint32_t address, std::span<const std::uint8_t> data) override
  {
    if (address < kFlash || address + data.size() > kFlash + kFlashSize)
      return "outside the flash";
    // The bytes replace what is there, erased or not, and need no block alignment.
    std::copy(data.begin(), data.end(), flash_.begin() + (address - kFlash));
    return {};
  }
  void flash_done() override { ++flash_done_calls; }

  void reset() override
  {
    // Only the core registers start afresh. Memory, system and floating-point registers,
    // breakpoints and the instruction count survive, so virtual time does not jump back.
    r = {};
    r[reg::kPc] = kResetPc;
    // The stack grows downwards, so it starts just past the last SRAM byte, at 0x20001000.
    r[reg::kSp] = kSram + kSramSize;
    r[reg::kXpsr] = 0x01000000;
    ++resets;
  }
  std::uint64_t now_ns() const override { return instructions * 1000; }
  std::string picture(const std::string &name) override
  {
    // This one name exercises the failure path; it throws before the name is added to pictures.
    if (name == "unwritable")
      throw std::runtime_error("cannot write out/unwritable.png: Permission denied");
    pictures += name + ";";
    return "out/" + name + ".png";
  }
  std::vector<BusAccess> last_bus_accesses(std::size_t count) const override
  {
    // Asking for more than there are gives them all; the newest come last.
    const std::size_t n = std::min(count, bus.size());
    return {bus.end() - std::ptrdiff_t(n), bus.end()};
  }
  std::vector<BusAccess> bus = {
      {1000, true, true, 0x2C00}, {2000, true, false, 0xF800}, {3000, false, false, 0x80}};

  std::uint32_t counter() const
  {
    std::uint32_t v;
    std::memcpy(&v, &sram_[kStoreAddress - kSram], 4);
    return v;
  }

private:
  // Returns null outside flash and SRAM. The peripheral is left out on purpose of the callers:
  // read_memory() handles it itself and write_memory() takes null as the end.
  std::uint8_t *byte(std::uint32_t a)
  {
    if (a >= kFlash && a < kFlash + kFlashSize)
      return &flash_[a - kFlash];
    if (a >= kSram && a < kSram + kSramSize)
      return &sram_[a - kSram];
    return nullptr;
  }
  // Looks ahead at the instruction about to run. Only the store and the load touch data, both the
  // word at kStoreAddress, so at any other pc no watch can hit.
  const Watch *watch_hit() const
  {
    const std::uint32_t pc = r[reg::kPc];
    if (pc != kStorePc && pc != kLoadPc)
      return nullptr;
    for (const Watch &w : watches) {
      // One shared byte is enough: a watch of 4 bytes at 0x2000000E reaches 0x20000011 and so hits
      // the word at 0x20000010.
      const bool overlaps = w.address < kStoreAddress + 4 && kStoreAddress < w.address + w.length;
      // An Access watch hits at both places, a Write watch only at the store, and a remaining kind
      // only at the load.
      const bool kind_ok = w.kind == WatchKind::Access || (w.kind == WatchKind::Write) == (pc == kStorePc);
      if (overlaps && kind_ok)
        return &w;
    }
    return nullptr;
  }
  void execute()
  {
    std::uint32_t &pc = r[reg::kPc];
    if (pc == kStorePc) {
      const std::uint32_t v = counter() + 1;
      std::memcpy(&sram_[kStoreAddress - kSram], &v, 4);
    } else if (pc == kLoadPc) {
      r[0] = counter();
    }
    // After 0x080001FE the loop returns to the start of flash, 256 instructions a round. A pc set
    // beyond the loop, in SRAM for example, also comes back here after one instruction.
    pc = pc + 2 >= kFlash + 0x200 ? kFlash : pc + 2;
    ++instructions;
  }

  CoreModel core_;
  std::uint64_t end_after_;
  std::array<std::uint8_t, kFlashSize> flash_{};
  std::array<std::uint8_t, kSramSize> sram_{};
};

} // namespace debugtest
