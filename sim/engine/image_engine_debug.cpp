// The debugger's part of the image engine's run loop: waiting for it at power-on, its
// breakpoints, watchpoints, single steps and Ctrl-C, and the core's halt shown to it
// before the run ends. A stop inside a block resumes without charging the rest of the
// block again and without taking exceptions before the block's end, so that the run's
// bus accesses, pictures and times are those of the same run without stops.
#include "image_engine.h"

#include "sim/core/run_control.h"

namespace sim {
namespace {

// Looks for Ctrl-C or a debugger come by wall time, so that a stop is answered within a
// few tens of milliseconds whatever a block costs (blocks that drive the panel take some
// microseconds each); the clock is read every few hundred blocks.
constexpr std::uint32_t kClockBlocks = 256;
constexpr auto kLookEvery = std::chrono::milliseconds(10);

} // namespace

// Instructions for the next run of the core: one for a step, those up to a breakpoint
// inside a block; counted (slower) while a watchpoint is set, so that it stops at the
// access (Unicorn then also takes some stops a few instructions late, which can move an
// interrupt: a run with a watchpoint set may differ from one without by a few cycles).
std::uint64_t ImageEngine::debug_count() const
{
  if (debug_step_)
    return 1;
  if (run_to_ != kNoAddress)
    return run_to_count_;
  return cpu_->watching() ? std::uint64_t(1) << 62 : 0;
}

void ImageEngine::request_debug_stop(debug::StopEvent stop)
{
  if (!debug_stop_)
    debug_stop_ = std::move(stop);
  stop_pending_ = true; // at the next block
}

void ImageEngine::set_debug_break(std::uint32_t address, bool on)
{
  if (on)
    debug_breaks_.insert(address);
  else
    debug_breaks_.erase(address);
}

void ImageEngine::flash_changed()
{
  forget_code();
  for (Visit &v : ring_)
    v.address = 0;
  snap_time_ = kNever;
  ++side_effects_;
}

// With --semihosting, BKPT 0xAB is a call to the host, the core going on after it; true
// when it was one (checked before the BKPT's debug event).
bool ImageEngine::semihosting_call(std::uint32_t pc)
{
  if (!semihosting_ || (fetch16(pc) & 0xFFU) != 0xAB)
    return false;
  const std::optional<int> exit = semihosting_->call(*cpu_, to_ns(mcu_->clock().now()));
  if (exit)
    throw ImageExited{*exit};
  cpu_->set_reg(CoreReg::PC, pc + 2);
  return true;
}

void ImageEngine::on_watch(std::uint32_t address, bool write)
{
  // Stopped here, the access is done again when the core resumes: harmless for memory,
  // which is all a watchpoint covers.
  if (!debug_stop_)
    debug_stop_ =
        debug::StopEvent::watchpoint(write ? debug::WatchKind::Write : debug::WatchKind::Read, address);
  cpu_->stop();
}

// First in each block: the rest of a block stopped inside (prepaid), or a look for the
// debugger now and then. True when the block needs nothing more from on_block.
bool ImageEngine::debug_block(std::uint32_t address, std::uint32_t size)
{
  if (address != skip_break_)
    skip_break_ = kNoAddress;
  if (address == resume_pc_ && address < prepaid_end_) {
    resume_pc_ = kNoAddress;
    if (address + size > prepaid_end_) { // a longer block than the one charged: the extra part
      const BlockInfo extra = decode(prepaid_end_, address + size - prepaid_end_);
      charge_cycles(extra.cycles + std::uint64_t(extra.instructions) * wait_cycles_);
      exit_ = {address + size, extra.exit, extra.refill};
    }
    block_pc_ = address;
    charged_begin_ = address;
    charged_end_ = std::max(prepaid_end_, address + size);
    block_cycles_ = cycles_before(address, charged_end_);
    return true;
  }
  resume_pc_ = kNoAddress;
  charged_begin_ = charged_end_ = 0; // set again when this block is charged
  if (stop_pending_)
    return false;
  if (run_to_ == kNoAddress && !debug_breaks_.empty()) {
    const auto b = debug_breaks_.lower_bound(address);
    if (b != debug_breaks_.end() && *b < address + size && *b != skip_break_) {
      if (*b == address) { // stop before the block
        debug_stop_ = debug::StopEvent::of(debug::StopEvent::Kind::Breakpoint);
      } else { // run the block up to the breakpoint, counting its instructions
        run_to_ = *b;
        run_to_count_ = decode(address, *b - address).instructions;
      }
      stop_before(address); // the PC set to it: Unicorn's may be the block before's
      return true;
    }
  }
  if (++debug_blocks_ % kClockBlocks != 0)
    return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - debug_looked_ < kLookEvery)
    return false;
  debug_looked_ = now;
  if (!debug_->stop_requested())
    return false;
  if (!debug_stop_)
    debug_stop_ = debug::StopEvent::of(debug::StopEvent::Kind::Interrupted);
  stop_before(address);
  return true;
}

// After each run of the core: a stop for the debugger inside a block skips the work the
// loop does between blocks; it is reported before the core runs again.
bool ImageEngine::debug_after_run(const CoreStop &stop, bool pending)
{
  if (run_to_ != kNoAddress) {
    const bool reached = cpu_->reg(CoreReg::PC) == run_to_;
    run_to_ = kNoAddress;
    if (reached && !debug_stop_)
      debug_stop_ = debug::StopEvent::of(debug::StopEvent::Kind::Breakpoint);
    if (!debug_stop_)
      return false; // something else stopped it first
  }
  if (debug_step_ && !debug_stop_)
    debug_stop_ = debug::StopEvent::of(debug::StopEvent::Kind::Step);
  debug_step_ = false;
  if (!debug_stop_ || stop.kind != CoreStop::Kind::Requested)
    return false; // a fault is taken first; the stop is reported at its handler
  const std::uint32_t pc = cpu_->reg(CoreReg::PC);
  if (pc < charged_begin_ || pc >= charged_end_)
    return false; // between blocks
  resume_pc_ = pc;
  prepaid_end_ = charged_end_;
  stop_pending_ = pending; // left for the block boundary, as without the stop
  return true;
}

void ImageEngine::debug_start()
{
  debug_started_ = true;
  debug_resume(debug_->start());
}

void ImageEngine::debug_report()
{
  const debug::StopEvent stop = std::move(*debug_stop_);
  debug_stop_.reset();
  debug_resume(debug_->stopped(stop));
}

void ImageEngine::debug_resume(debug::DebugSession::Resume next)
{
  if (next == debug::DebugSession::Resume::Kill) // the run ends here, its outputs written
    throw DebuggerEnded{"killed"};
  if (next == debug::DebugSession::Resume::Lost)
    throw DebuggerEnded{"connection lost"};
  debug_step_ = next == debug::DebugSession::Resume::Step;
  skip_break_ = cpu_->reg(CoreReg::PC);
}

void ImageEngine::debug_halted(const std::string &why)
{
  // Shown to a debugger before the run ends, whatever it asks next.
  if (debug_->attached())
    debug_->stopped(debug::StopEvent::of(debug::StopEvent::Kind::Halted, why));
}

void ImageEngine::debug_reset()
{
  debug_step_ = false;
  debug_stop_.reset();
  skip_break_ = resume_pc_ = run_to_ = kNoAddress;
  charged_begin_ = charged_end_ = prepaid_end_ = 0;
}

} // namespace sim
