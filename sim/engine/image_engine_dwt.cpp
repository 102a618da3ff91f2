// The core's cycle count as the DWT sees it. Virtual time counts every cycle the core is
// charged (instructions, bus cycles, exception entries, sleep); a block is charged when
// it starts, so an access inside it is placed at its instruction by the cycles of the
// instructions before it in the block.
#include "image_engine_dwt.h"

#include "sim/core/run_control.h"

namespace sim {
using namespace image_layout;

void ImageEngine::restart_cycle_clock()
{
  cycle_origin_ = mcu_->clock().now();
  cycle_base_ = 0;
  cycle_period_ = mcu_->core_cycles().period();
}

// The cycles of the core clock in [origin, t): each charge rounds its end up to a tick,
// so a whole number of cycles is never counted one short.
std::uint64_t ImageEngine::cycles_at(Time t) const
{
  const Period &p = cycle_period_;
  if (p.stopped())
    return cycle_base_;
  const Wide ticks = Wide(t - cycle_origin_) * p.den() + p.den() - 1;
  return cycle_base_ + std::uint64_t(ticks / p.num());
}

// After a change of the core clock: the cycles so far at the old period, the rest at the new.
void ImageEngine::sync_cycle_clock()
{
  const Period &now = mcu_->core_cycles().period();
  if (now == cycle_period_)
    return;
  const Time t = mcu_->clock().now();
  cycle_base_ = cycles_at(t);
  cycle_origin_ = t;
  cycle_period_ = now;
}

std::uint64_t ImageEngine::cycle_of_access(std::uint32_t address, std::uint32_t &pc)
{
  sync_cycle_clock();
  const std::uint64_t cycle = cycles_at(mcu_->clock().now());
  pc = block_pc_;
  if (charged_end_ <= charged_begin_)
    return cycle;
  // The registers are those of the access (Unicorn keeps them in step at each one): the
  // first instruction from the last one found that reaches `address` made it.
  if (access_block_ != stats_.blocks || access_after_ < charged_begin_ || access_after_ >= charged_end_) {
    access_block_ = stats_.blocks;
    access_after_ = charged_begin_;
  }
  std::uint32_t regs[16];
  std::uint32_t state[CortexM::kStateRegs];
  cpu_->read_state(state);
  std::copy(state, state + 15, regs);
  for (const std::uint32_t from : {access_after_, charged_begin_}) {
    for (std::uint32_t a = from; a < charged_end_;) {
      const std::uint16_t hw1 = fetch16(a);
      regs[15] = a;
      const ThumbAccess access = decode_access(hw1, is_wide(hw1) ? fetch16(a + 2) : 0, regs);
      if (access.contains(address)) {
        pc = a;
        access_after_ = a + access.length;
        const std::uint32_t before = cycles_before(charged_begin_, a);
        return cycle - std::min<std::uint64_t>(cycle, block_cycles_ - std::min(before, block_cycles_));
      }
      a += is_wide(hw1) ? 4 : 2;
    }
  }
  return cycle - std::min<std::uint64_t>(cycle, block_cycles_);
}

std::uint32_t ImageEngine::DwtWindow::io_read(std::uint32_t address, unsigned size)
{
  e_.note_read(address);
  if (e_.dwt_.name(address).empty())
    e_.note_unknown_core("read", address);
  std::uint32_t pc = 0;
  const std::uint64_t cycle = e_.cycle_of_access(address, pc);
  std::uint32_t v = e_.dwt_.read(address, cycle, pc);
  if (size < 4)
    v &= (1U << (8 * size)) - 1U;
  return v;
}

void ImageEngine::DwtWindow::io_write(std::uint32_t address, unsigned size, std::uint32_t value)
{
  ++e_.side_effects_;
  if (e_.dwt_.name(address).empty())
    e_.note_unknown_core("write", address);
  if (size != 4)
    return; // the unit takes word writes only
  std::uint32_t pc = 0;
  e_.dwt_.write(address, value, e_.cycle_of_access(address, pc));
}

} // namespace sim
