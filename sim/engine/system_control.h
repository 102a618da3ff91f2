// The core's private block at 0xE000E000 as the image sees it: SysTick, the interrupt
// controller (enables, pending bits, priorities) and the system control block (VTOR,
// AIRCR with the reset request and the priority grouping, the handler priorities, the
// coprocessor access, the fault status and address registers, the MPU's registers), with
// the bookkeeping of pending and active exceptions that decides what preempts.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cortex_m.h"
#include "mpu.h"
#include "sim/core/clock_period.h"
#include "sim/mcu/interrupt_lines.h"
#include "sim/mcu/regs/register_space.h"

namespace sim {

class Mcu;

namespace exc {
inline constexpr int kReset = 1, kNmi = 2, kHardFault = 3, kMemManage = 4, kBusFault = 5, kUsageFault = 6,
                     kSvc = 11, kDebugMon = 12, kPendSv = 14, kSysTick = 15, kIrq0 = 16;
inline constexpr int kCount = 16 + 96;
} // namespace exc

// Fault status bits (CFSR and HFSR).
namespace fault {
inline constexpr std::uint32_t kInstructionAccess = 1U << 0, kDataAccess = 1U << 1, kUnstacking = 1U << 3,
                               kStacking = 1U << 4, kMmarValid = 1U << 7;
inline constexpr std::uint32_t kInstructionBus = 1U << 8, kPreciseBus = 1U << 9, kImpreciseBus = 1U << 10,
                               kBfarValid = 1U << 15;
inline constexpr std::uint32_t kUndefined = 1U << 16, kInvalidState = 1U << 17, kNoCoprocessor = 1U << 19,
                               kUnaligned = 1U << 24, kDivideByZero = 1U << 25;
inline constexpr std::uint32_t kVectorTable = 1U << 1, kForced = 1U << 30, kDebugEvent = 1U << 31; // HFSR
} // namespace fault

// The peripherals' interrupt lines (sim::InterruptLines) come in as requests: a rising
// line or a pulse pends its interrupt; a line still high pends it again at the handler's
// return and after a clear of its pending bit.
class SystemControl final : public IoHandler, private InterruptLines::Sink
{
public:
  static constexpr std::uint32_t kBase = 0xE000E000;
  static constexpr std::uint32_t kSize = 0x1000;

  SystemControl(Mcu &mcu, CoreModel model);
  ~SystemControl();
  SystemControl(const SystemControl &) = delete;
  SystemControl &operator=(const SystemControl &) = delete;
  void reset();

  std::uint32_t io_read(std::uint32_t address, unsigned size) override;
  void io_write(std::uint32_t address, unsigned size, std::uint32_t value) override;
  std::uint32_t peek(std::uint32_t address) const;
  std::string_view name(std::uint32_t address) const;
  // Idle skip: when a read of `address` may give another value (now: not known).
  Time next_change(std::uint32_t address) const;
  void set_observer(regs::RegisterObserver *observer) { observer_ = observer; }

  // ---- exceptions ----
  void set_pending(int exception) { pending_.set(std::size_t(exception)); }
  bool any_pending() const { return pending_.any(); }
  // The pending exception that preempts at `execution_priority`, or 0.
  int preempting(int execution_priority) const;
  // Execution priority from the active exceptions and the masks.
  int execution_priority(bool primask, bool faultmask, std::uint32_t basepri) const;
  void activate(int exception);
  void deactivate(int exception);
  int active_count() const { return int(active_.size()); }
  // Whether an interrupt could still come and preempt at `execution_priority`: SysTick
  // running with its interrupt, or any interrupt line enabled (its source is not known).
  bool may_interrupt(int execution_priority) const;
  int current_exception() const { return active_.empty() ? 0 : active_.back(); }
  bool enabled_fault(int exception) const; // MemManage, BusFault, UsageFault by SHCSR
  int group_priority(int exception) const; // under AIRCR.PRIGROUP
  void record_debug(std::uint32_t dfsr_bits) { dfsr_ |= dfsr_bits; }
  void record(std::uint32_t cfsr_bits, std::uint32_t hfsr_bits, std::uint32_t address = 0);
  std::uint32_t vtor() const { return vtor_; }
  // Stores go through the write buffer (their bus errors imprecise) unless ACTLR.DISDEFWBUF.
  bool write_buffer() const { return !(actlr_ & 2U); }
  bool unaligned_trap() const { return ccr_ & (1U << 3); }         // CCR.UNALIGN_TRP
  bool divide_trap() const { return ccr_ & (1U << 4); }            // CCR.DIV_0_TRP
  bool fpu_granted() const { return ((cpacr_ >> 20) & 0xF) != 0; } // CP10 and CP11
  bool reset_requested() const { return reset_requested_; }
  const Mpu &mpu() const { return mpu_; }
  // DEMCR.TRCENA: the trace blocks (ITM, DWT) work. DEMCR is reset at power-on only.
  bool trace_enabled() const { return (demcr_ >> 24) & 1U; }
  void power_on_reset()
  {
    demcr_ = 0;
    reset();
  }
  // Something was written that may make an exception preempt or end the run.
  bool take_attention()
  {
    const bool a = attention_;
    attention_ = false;
    return a;
  }

private:
  void on_request(int line) override;
  void repend_if_high(int exception);
  int priority(int exception) const;
  void systick_wrap();
  void systick_control(std::uint32_t value);
  std::uint32_t systick_divisor() const;
  Time systick_next() const;
  void systick_restart();
  std::uint32_t systick_value() const;

  Mcu &mcu_;
  CoreModel model_;
  regs::RegisterObserver *observer_ = nullptr;

  // SysTick
  std::uint32_t st_ctrl_ = 0, st_load_ = 0;
  bool st_countflag_ = false;
  // NVIC
  std::array<std::uint32_t, 3> nvic_enable_{};
  std::array<std::uint8_t, 96> nvic_priority_{};
  // SCB
  std::uint32_t actlr_ = 0, vtor_ = 0, aircr_ = 0, scr_ = 0, ccr_ = 0x200, shcsr_ = 0, cpacr_ = 0;
  std::uint32_t cfsr_ = 0, hfsr_ = 0, dfsr_ = 0, mmfar_ = 0, bfar_ = 0;
  std::uint32_t fpccr_ = 0xC0000000, fpcar_ = 0, fpdscr_ = 0;
  std::uint32_t demcr_ = 0;
  std::array<std::uint8_t, 12> shpr_{}; // exceptions 4..15
  bool reset_requested_ = false;
  bool attention_ = false;

  Mpu mpu_;

  std::bitset<exc::kCount> pending_;
  std::vector<int> active_;
};

} // namespace sim
