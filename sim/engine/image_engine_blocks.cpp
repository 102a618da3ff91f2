// The image engine's view of each block of instructions before it runs: what it holds
// (decoded once), what it costs, and whether something must happen first.
#include "image_engine_internal.h"

#include <algorithm>
#include <cstring>

#include "sim/core/run_control.h"

namespace sim {
using namespace image_layout;

void ImageEngine::charge(Time t) { mcu_->clock().advance(t); }

void ImageEngine::charge_cycles(std::uint64_t cycles)
{
  if (bus_overlap_ != 0) [[unlikely]] { // these run while the buffered store is on the bus
    const std::uint32_t overlap = std::uint32_t(std::min<std::uint64_t>(bus_overlap_, cycles));
    bus_overlap_ -= overlap;
    cycles -= overlap;
    ++side_effects_; // an iteration that overlaps costs less than the next: not one to skip by
  }
  cycles_ += cycles;
  mcu_->clock().advance(mcu_->core_cycles()(cycles));
}

void ImageEngine::update_instruction_time()
{
  const ClockTree &rcc = mcu_->rcc;
  wait_cycles_ = rcc.prefetch ? 0 : rcc.flash_latency;
  clocks_dirty_ = false;
  sync_cycle_clock();
}

// A branch that ended the block before is taken when the core goes on at `address`, not
// the block after it (or always, for an unconditional one): the pipeline refills, by the
// target's fetch. Charged with the block it refills for, or the exception entry there.
std::uint32_t ImageEngine::take_refill(std::uint32_t address)
{
  const PendingExit e = exit_;
  exit_ = {};
  if (e.exit == BlockExit::Always || (e.exit == BlockExit::Conditional && address != e.fallthrough))
    return branch_refill(e.refill, address, fetch16(address));
  return 0;
}

// The cycles of the instructions of the running block before the one at `pc`, as its
// charge counted them.
std::uint32_t ImageEngine::cycles_before(std::uint32_t begin, std::uint32_t pc) const
{
  TimingWalk walk(model_);
  std::uint32_t cycles = 0;
  for (std::uint32_t a = begin; a < pc;) {
    const std::uint16_t hw = fetch16(a);
    cycles += walk.step(hw, is_wide(hw) ? fetch16(a + 2) : 0) + wait_cycles_;
    a += is_wide(hw) ? 4 : 2;
  }
  return cycles;
}

// A stop before the block at `address` runs. The run loop sets the PC to it: Unicorn's may
// still be the start of the block before when the two are chained (a PC written from the
// hook would make Unicorn go on instead of stopping).
void ImageEngine::stop_before(std::uint32_t address)
{
  stopped_before_ = address;
  cpu_->stop();
}

void ImageEngine::on_block(std::uint32_t address, std::uint32_t size)
{
  watchdog_->beat(mcu_->clock().now());
  if (debug_ && debug_block(address, size))
    return;
  if (clocks_dirty_)
    update_instruction_time();
  if (stop_pending_) {
    stop_before(address);
    return;
  }
  const BlockInfo &info = block_info(address, size);
  if (info.flags & (kCoprocessor | kSelfLoop | kNoFetch | kSendEvent | kChecked)) [[unlikely]] {
    if (info.flags & kNoFetch) {
      stop_before(address); // the run loop faults at the address
      return;
    }
    if (info.flags & kSelfLoop) {
      wait_ = Wait::Loop; // the run loop waits for an interrupt, or halts if none can come
      stop_before(address);
      return;
    }
    if (info.flags & kSendEvent)
      event_ = true;
    if ((info.flags & kChecked) && install_checks(address, size)) {
      stop_before(address); // translated again, with the checks
      return;
    }
    const bool allowed = model_ == CoreModel::CortexM4F && scs_->fpu_granted();
    if ((info.flags & kCoprocessor) && !allowed && coprocessor_allowed_ != address) {
      coprocessor_stop_ = true;
      coprocessor_block_ = address;
      stop_before(address);
      return;
    }
  }
  if (scs_->any_pending() && !masked()) {
    const int level = scs_->execution_priority(false, false, cpu_->reg(CoreReg::BASEPRI));
    if (scs_->preempting(level) != 0) {
      stop_before(address);
      return;
    }
  }
  block_pc_ = address;
  if (idle_skip_ && (info.flags & kPure)) {
    try {
      idle_check(address);
    } catch (...) {
      keep_error();
      stop_before(address);
      return;
    }
    if (halted_)
      return;
  }
  ++stats_.blocks;
  stats_.instructions += info.instructions;
  Visit &v = ring_[ring_pos_++ & (ring_.size() - 1)];
  v = {address,
       bool(info.flags & kPure),
       mcu_->clock().now(),
       stats_.instructions - info.instructions,
       cycles_,
       side_effects_};
  block_cycles_ = info.cycles + std::uint32_t(info.instructions) * wait_cycles_;
  const std::uint32_t refill = exit_.exit != BlockExit::Straight ? take_refill(address) : 0;
  exit_ = {address + size, info.exit, info.refill};
  try {
    charge_cycles(block_cycles_ + refill);
  } catch (...) {
    keep_error();
    stop_before(address);
  }
  if (stop_pending_) {
    stop_before(address); // before the block: it runs, and is charged, again
    return;
  }
  charged_begin_ = address; // for the debugger: the block now runs
  charged_end_ = address + size;
}

// ---- decoding ---------------------------------------------------------------------------

std::uint16_t ImageEngine::fetch16(std::uint32_t address) const
{
  std::uint16_t hw = 0;
  if (address >= kFlashBase && address + 2 <= kFlashBase + flash_.size())
    std::memcpy(&hw, flash_.data() + (address - kFlashBase), 2);
  else if (address >= kSramBase && address + 2 <= kSramBase + sram_.size())
    std::memcpy(&hw, sram_.data() + (address - kSramBase), 2);
  else
    cpu_->read_memory(address, std::span(reinterpret_cast<std::uint8_t *>(&hw), 2));
  return hw;
}

const ImageEngine::BlockInfo &ImageEngine::block_info(std::uint32_t address, std::uint32_t size)
{
  if (address >= kFlashBase && address < kFlashBase + flash_.size()) {
    BlockInfo &b = flash_blocks_[(address - kFlashBase) / 2];
    if (b.instructions == 0)
      b = decode(address, size);
    return b;
  }
  auto [it, added] = other_blocks_.try_emplace(address);
  if (added || it->second.instructions == 0)
    it->second = decode(address, size);
  return it->second;
}

ImageEngine::BlockInfo ImageEngine::decode(std::uint32_t address, std::uint32_t size) const
{
  BlockInfo info;
  info.flags = kPure;
  if (!fetchable(address)) {
    info.flags = kNoFetch;
    info.instructions = 1;
    return info;
  }
  unsigned count = 0, cycles = 0;
  TimingWalk walk(model_);
  for (std::uint32_t a = address; a < address + std::max<std::uint32_t>(size, 2);) {
    const std::uint16_t hw = fetch16(a);
    ++count;
    cycles += walk.step(hw, is_wide(hw) ? fetch16(a + 2) : 0);
    if (is_wide(hw)) {
      const std::uint16_t hw2 = fetch16(a + 2);
      const bool store_multiple = (hw & 0xFE00) == 0xE800 && !(hw & 0x10);
      const bool exclusive = (hw & 0xFFF0) == 0xE850;
      const bool store_single = (hw & 0xFF10) == 0xF800;
      const bool coprocessor = (hw & 0xEC00) == 0xEC00;
      const bool system = (hw & 0xFFE0) == 0xF380; // MSR
      if (store_multiple || exclusive || store_single || coprocessor || system)
        info.flags &= std::uint8_t(~kPure);
      if (coprocessor)
        info.flags |= kCoprocessor;
      if (size == 4 && hw == 0xF7FF && hw2 == 0xBFFE)
        info.flags |= kSelfLoop;
      if (needs_check(hw, hw2))
        info.flags |= kChecked;
      a += 4;
    } else {
      const unsigned top5 = hw & 0xF800;
      const bool store = top5 == 0x6000 || top5 == 0x7000 || top5 == 0x8000 || top5 == 0x9000 ||
                         top5 == 0xC000 || (hw & 0xFE00) == 0x5000 || (hw & 0xFE00) == 0x5200 ||
                         (hw & 0xFE00) == 0x5400 || (hw & 0xFE00) == 0xB400;
      const bool special = (hw & 0xFF00) == 0xDF00 || (hw & 0xFF00) == 0xBE00 || (hw & 0xFFE8) == 0xB660 ||
                           hw == 0xBF20 || hw == 0xBF30 || hw == 0xBF40;
      if (store || special)
        info.flags &= std::uint8_t(~kPure);
      if (size == 2 && hw == 0xE7FE)
        info.flags |= kSelfLoop;
      if (hw == 0xBF40)
        info.flags |= kSendEvent;
      if ((hw >> 12) == 0xCU) // LDM, STM
        info.flags |= kChecked;
      a += 2;
    }
  }
  info.instructions = std::uint16_t(std::max(count, 1U));
  info.cycles = std::uint16_t(std::max(cycles, 1U));
  info.exit = walk.exit();
  info.refill = std::uint8_t(walk.refill());
  return info;
}

std::uint32_t ImageEngine::first_coprocessor(std::uint32_t address, std::uint32_t) const
{
  for (std::uint32_t a = address;;) {
    const std::uint16_t hw = fetch16(a);
    if (is_wide(hw)) {
      if ((hw & 0xEC00) == 0xEC00)
        return a;
      a += 4;
    } else {
      a += 2;
    }
    if (a > address + 0x1000)
      return address;
  }
}

} // namespace sim
