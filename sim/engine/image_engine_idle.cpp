// The image engine's idle skip: a wait that repeats itself exactly is skipped whole
// iterations at a time, to the same times as executing it.
#include "image_engine_internal.h"

#include <algorithm>
#include <cstring>

#include "sim/core/run_control.h"

namespace sim {
using namespace image_layout;

// ---- idle skip --------------------------------------------------------------------------

void ImageEngine::note_read(std::uint32_t address)
{
  for (unsigned i = 0; i < read_count_; ++i)
    if (reads_[i] == address)
      return;
  if (read_count_ < reads_.size())
    reads_[read_count_++] = address;
  else
    reads_overflow_ = true;
}

// The previous visit of this head within the last four blocks, all of them pure and
// without a side effect since; nullptr when there is none.
const ImageEngine::Visit *ImageEngine::previous_visit(std::uint32_t address) const
{
  for (unsigned k = 1; k <= 4; ++k) {
    const Visit &v = ring_[(ring_pos_ - k) & (ring_.size() - 1)];
    if (!v.pure || v.side_effects != side_effects_)
      return nullptr;
    if (v.address == address)
      return &v;
  }
  return nullptr;
}

// Whether the loop came round with the registers of its previous iteration; otherwise
// takes them as the reference of the next one.
bool ImageEngine::same_as_last_iteration(std::uint32_t address, const Visit &prev)
{
  std::uint32_t regs[CortexM::kStateRegs];
  cpu_->read_state(regs);
  const bool reference = snap_address_ == address && snap_time_ == prev.time;
  if (reference && !reads_overflow_ && std::memcmp(regs, snap_regs_, sizeof regs) == 0)
    return true;
  if (reference)
    backoff_ = std::min(backoff_ * 2 + 1, 255U); // it computes: look again later
  else if (snap_address_ != address)
    backoff_ = 0;
  backoff_left_ = backoff_;
  snap_address_ = address;
  snap_time_ = mcu_->clock().now();
  std::memcpy(snap_regs_, regs, sizeof regs);
  read_count_ = 0;
  reads_overflow_ = false;
  return false;
}

// When a register the loop read in its last iteration may change (kNever: none can).
Time ImageEngine::next_read_change() const
{
  Time change = kNever;
  for (unsigned i = 0; i < read_count_; ++i) {
    const std::uint32_t a = reads_[i];
    change = std::min(change, a >= SystemControl::kBase ? scs_->next_change(a) : regs_->next_change(a));
  }
  return change;
}

// A loop of at most four blocks without stores, come round to its head with the same
// registers and no side effect in between, repeats itself exactly until an event or a
// change of a register it reads: whole iterations up to then are skipped, to the same
// times as executing them.
void ImageEngine::idle_check(std::uint32_t address)
{
  const Visit *prev = previous_visit(address);
  if (!prev) {
    if (snap_address_ == address)
      snap_time_ = kNever;
    return;
  }
  if (backoff_left_ != 0 && snap_address_ == address) {
    --backoff_left_;
    return;
  }
  if (!same_as_last_iteration(address, *prev))
    return;
  const Time now = mcu_->clock().now();
  const Time period = now - prev->time;
  const std::uint64_t per_iteration = stats_.instructions - prev->instructions;
  const std::uint64_t cycles = cycles_ - prev->cycles;
  const Time change = next_read_change();
  snap_time_ = now; // this visit is the reference of the next one
  read_count_ = 0;
  const bool primask = cpu_->reg(CoreReg::PRIMASK) & 1U, faultmask = cpu_->reg(CoreReg::FAULTMASK) & 1U;
  if (change == kNever && mcu_->watchdog_reset_at() == kNever &&
      !scs_->may_interrupt(scs_->execution_priority(primask, faultmask, cpu_->reg(CoreReg::BASEPRI)))) {
    halted_ = true; // nothing the loop reads can change, and no interrupt can come
    halt_pc_ = address;
    halt_why_ = " (a wait nothing can end)";
    stop_before(address);
    return;
  }
  const Time due = std::min(change, mcu_->clock().next_due());
  if (due <= now || period == 0) {
    backoff_ = std::min(backoff_ * 2 + 1, 255U); // it polls something of unknown time
    backoff_left_ = backoff_;
    return;
  }
  backoff_ = 0;
  // Iteration i is charged from now + i * period (to the carry of the core clock's
  // fractions); the first one whose charge reaches `due` is executed.
  CycleCharge &core = mcu_->core_cycles();
  const std::uint64_t iterations = core.runs_below(cycles, due - now);
  if (iterations == 0)
    return;
  const Time before = mcu_->clock().now();
  charge_cycles(iterations * cycles);
  mcu_->clock().note_waited(mcu_->clock().now() - before);
  stats_.instructions += iterations * per_iteration;
  stats_.skipped += iterations * per_iteration;
  snap_time_ = kNever;
  for (Visit &v : ring_)
    v.address = 0;
}

} // namespace sim
