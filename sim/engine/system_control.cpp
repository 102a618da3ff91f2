/*
 * Answers the core's loads and stores to its private block and keeps the pending and active
 * exceptions that decide what runs next. Stores, SysTick wraps and peripheral requests end in
 * `pending_` and raise `attention_` where something may now preempt. preempting() then picks a
 * candidate against execution_priority(), activate() moves it from pending to the active stack,
 * and deactivate() takes it off at the handler's return. Reads go through peek(), which changes
 * nothing; io_read() adds the side effect and the observer's report.
 */
#include "system_control.h"

#include <algorithm>

#include "sim/mcu/mcu.h"

namespace sim {
namespace {

// Register offsets from 0xE000E000.
constexpr std::uint32_t kActlr = 0x008, kStCtrl = 0x010, kStLoad = 0x014, kStVal = 0x018, kStCalib = 0x01C;
// ISER, ICER, ISPR, ICPR and IABR are banks of three words, one bit for each of the 96 lines; IPR
// holds one byte a line.
constexpr std::uint32_t kIser = 0x100, kIcer = 0x180, kIspr = 0x200, kIcpr = 0x280, kIabr = 0x300,
                        kIpr = 0x400;
constexpr std::uint32_t kCpuid = 0xD00, kIcsr = 0xD04, kVtor = 0xD08, kAircr = 0xD0C, kScr = 0xD10,
                        kCcr = 0xD14, kShpr1 = 0xD18, kShcsr = 0xD24, kCfsr = 0xD28, kHfsr = 0xD2C,
                        kDfsr = 0xD30, kMmfar = 0xD34, kBfar = 0xD38, kAfsr = 0xD3C, kCpacr = 0xD88,
                        kDemcr = 0xDFC, kStir = 0xF00, kFpccr = 0xF34, kFpcar = 0xF38, kFpdscr = 0xF3C;
constexpr std::uint32_t kVectKey = 0x05FA;
constexpr std::uint32_t kPriorityBits = 0xF0; // four priority bits, as on both chips

// Single registers are matched by exact word offset; the NVIC banks are matched by range in
// name().
struct Named
{
  std::uint32_t offset;
  const char *name;
};
constexpr Named kNames[] = {
    {kActlr, "SCB.ACTLR"},     {kStCtrl, "SysTick.CTRL"},   {kStLoad, "SysTick.LOAD"},
    {kStVal, "SysTick.VAL"},   {kStCalib, "SysTick.CALIB"}, {kCpuid, "SCB.CPUID"},
    {kIcsr, "SCB.ICSR"},       {kVtor, "SCB.VTOR"},         {kAircr, "SCB.AIRCR"},
    {kScr, "SCB.SCR"},         {kCcr, "SCB.CCR"},           {kShpr1, "SCB.SHPR1"},
    {kShpr1 + 4, "SCB.SHPR2"}, {kShpr1 + 8, "SCB.SHPR3"},   {kShcsr, "SCB.SHCSR"},
    {kCfsr, "SCB.CFSR"},       {kHfsr, "SCB.HFSR"},         {kDfsr, "SCB.DFSR"},
    {kMmfar, "SCB.MMFAR"},     {kBfar, "SCB.BFAR"},         {kAfsr, "SCB.AFSR"},
    {kCpacr, "SCB.CPACR"},     {kDemcr, "DCB.DEMCR"},       {kStir, "NVIC.STIR"},
    {kFpccr, "FPU.FPCCR"},     {kFpcar, "FPU.FPCAR"},       {kFpdscr, "FPU.FPDSCR"},
};

// Ties an exception number to its bit in SHCSR, so that reads can be built from `pending_` and
// `active_` instead of a stored copy that could drift from them.
struct ShcsrBit
{
  int exception;
  std::uint32_t bit;
};
constexpr ShcsrBit kShcsrActive[] = {
    {exc::kMemManage, 1U << 0}, {exc::kBusFault, 1U << 1}, {exc::kUsageFault, 1U << 3}, {exc::kSvc, 1U << 7},
    {exc::kDebugMon, 1U << 8},  {exc::kPendSv, 1U << 10},  {exc::kSysTick, 1U << 11},
};
// Used in both directions: peek() reports these bits and a store to SHCSR sets or clears the
// exceptions behind them. Their order differs from that of the active bits.
constexpr ShcsrBit kShcsrPended[] = {{exc::kUsageFault, 1U << 12},
                                     {exc::kMemManage, 1U << 13},
                                     {exc::kBusFault, 1U << 14},
                                     {exc::kSvc, 1U << 15}};

} // namespace

// The microcontroller holds pointers back to this object from here on, so it must outlive the
// object, and the destructor has to undo both registrations.
SystemControl::SystemControl(Mcu &mcu, CoreModel model) : mcu_(mcu), model_(model), mpu_(model)
{
  mcu_.systick.handler = [this] { systick_wrap(); };
  mcu_.irq.set_sink(this);
}

SystemControl::~SystemControl()
{
  // The handler captured `this`; left in place, a later tick would call into a destroyed object.
  mcu_.systick.handler = nullptr;
  mcu_.irq.set_sink(nullptr);
}

// DEMCR is deliberately absent: it survives a system reset, and power_on_reset() clears it before
// calling here. The observer and the registrations with the microcontroller stay as well.
void SystemControl::reset()
{
  st_ctrl_ = st_load_ = 0;
  st_countflag_ = false;
  nvic_enable_ = {};
  nvic_priority_ = {};
  vtor_ = aircr_ = scr_ = shcsr_ = cpacr_ = actlr_ = 0;
  ccr_ = 0x200;
  cfsr_ = hfsr_ = dfsr_ = mmfar_ = bfar_ = 0;
  fpccr_ = 0xC0000000;
  fpcar_ = fpdscr_ = 0;
  shpr_ = {};
  reset_requested_ = false;
  attention_ = false;
  pending_.reset();
  active_.clear();
  mpu_.reset();
  mcu_.systick.reset();
}

// ---- SysTick: the reload runs on the microcontroller's tick event ----------------------

// At each reload the counter takes LOAD as it is now: a LOAD written while it ran is in
// force from here. A new clock (HCLK, CLKSOURCE) is in force at once: the microcontroller's
// tick event follows HCLK itself.
void SystemControl::systick_wrap()
{
  st_countflag_ = true;
  // An unchanged LOAD needs no restart, as the running tick goes on with the same period. A LOAD
  // of 0 differs from a running reload and makes systick_restart() stop the counter.
  if (st_load_ != mcu_.systick.reload())
    systick_restart();
  // COUNTFLAG is set at each wrap, but the exception pends only with TICKINT (bit 1) on.
  if (st_ctrl_ & 2U) {
    set_pending(exc::kSysTick);
    attention_ = true;
  }
}

// Acts on the change of ENABLE: turning it on starts a full period from LOAD, turning it off stops
// the tick, and a store that leaves it on only passes on the clock, so the count isn't restarted.
// With the counter off before and after, the bits are just stored.
void SystemControl::systick_control(std::uint32_t value)
{
  const bool was_on = st_ctrl_ & 1U;
  // Stored before the branches below, because systick_divisor() reads CLKSOURCE from `st_ctrl_`.
  st_ctrl_ = value & 7U;
  const bool on = value & 1U;
  if (on && !was_on)
    systick_restart();
  else if (!on && was_on)
    mcu_.systick.reset();
  else if (on)
    mcu_.systick.set_clock(mcu_.rcc.hclk(), systick_divisor());
}

// The SysTick clock: the processor clock, or HCLK / 8 (CTRL.CLKSOURCE).
std::uint32_t SystemControl::systick_divisor() const { return (st_ctrl_ & 4U) ? 1U : 8U; }

// When the counter next wraps, kNever while it is off.
Time SystemControl::systick_next() const { return (st_ctrl_ & 1U) ? mcu_.systick.next_wrap() : kNever; }

// Counts down from LOAD again at the SysTick clock of now; a LOAD of 0 stops it.
void SystemControl::systick_restart()
{
  // Stopping here leaves ENABLE set in CTRL; systick_value() therefore checks for a stopped cycle
  // too.
  if (st_load_ == 0) {
    mcu_.systick.reset();
    return;
  }
  mcu_.systick.start(st_load_, mcu_.rcc.hclk(), systick_divisor());
}

// VAL is not counted down anywhere: it is worked out from the time left to the next wrap, turned
// into SysTick cycles and capped at the reload in force. It reads 0 while the counter is off or
// stopped.
std::uint32_t SystemControl::systick_value() const
{
  const Time next = systick_next();
  if (next == kNever || mcu_.systick.cycle().stopped())
    return 0;
  const Time now = mcu_.clock().now();
  // A wrap that is due but has not run yet counts as no time left, not as a negative span.
  const Time left = next > now ? next - now : 0;
  return std::uint32_t(std::min<std::uint64_t>(mcu_.systick.cycle().cycles_in(left), mcu_.systick.reload()));
}

// ---- registers --------------------------------------------------------------------------

std::uint32_t SystemControl::peek(std::uint32_t address) const
{
  const std::uint32_t off = address - kBase;
  if (Mpu::holds(address))
    return mpu_.read(address);
  if (off >= kIser && off < kIser + 12)
    return nvic_enable_[(off - kIser) / 4];
  // ISER and ICER are two views of the same enable bits, so both read alike.
  if (off >= kIcer && off < kIcer + 12)
    return nvic_enable_[(off - kIcer) / 4];
  if ((off >= kIspr && off < kIspr + 12) || (off >= kIcpr && off < kIcpr + 12)) {
    const std::uint32_t first = ((off & 0x7F) / 4) * 32;
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < 32 && first + i < 96; ++i)
      if (pending_.test(exc::kIrq0 + first + i))
        v |= 1U << i;
    return v;
  }
  if (off >= kIabr && off < kIabr + 12) {
    std::uint32_t v = 0;
    for (int e : active_)
      if (e >= exc::kIrq0 && std::uint32_t(e - exc::kIrq0) / 32 == (off - kIabr) / 4)
        v |= 1U << ((e - exc::kIrq0) % 32);
    return v;
  }
  if (off >= kIpr && off < kIpr + 96) {
    // Index i is the lowest byte of the word. With the aligned address that io_read() passes, i is
    // at most 92 and i + 3 stays inside the array.
    const std::uint32_t i = off - kIpr;
    return std::uint32_t(nvic_priority_[i]) | std::uint32_t(nvic_priority_[i + 1]) << 8 |
           std::uint32_t(nvic_priority_[i + 2]) << 16 | std::uint32_t(nvic_priority_[i + 3]) << 24;
  }
  if (off >= kShpr1 && off < kShpr1 + 12) {
    // Byte 0 belongs to exception 4, so SVCall (11) is byte 7, the top byte of SHPR2.
    const std::uint32_t i = off - kShpr1;
    return std::uint32_t(shpr_[i]) | std::uint32_t(shpr_[i + 1]) << 8 | std::uint32_t(shpr_[i + 2]) << 16 |
           std::uint32_t(shpr_[i + 3]) << 24;
  }
  switch (off) {
  case kStCtrl:
    return st_ctrl_ | (st_countflag_ ? 1U << 16 : 0U);
  case kStLoad:
    return st_load_;
  case kStVal:
    return systick_value();
  case kStCalib:
    // SKEW, and TENMS for 1 ms at the SysTick clock of the maximum HCLK / 8 (9 MHz, 21 MHz).
    return 0x40000000U | (model_ == CoreModel::CortexM3 ? 9000U : 21000U);
  case kActlr:
    return actlr_;
  case kCpuid:
    return model_ == CoreModel::CortexM3 ? 0x411FC231 : 0x410FC241;
  case kIcsr: {
    std::uint32_t v = std::uint32_t(current_exception());
    if (pending_.test(exc::kSysTick))
      v |= 1U << 26;
    if (pending_.test(exc::kPendSv))
      v |= 1U << 28;
    // The limit of 1024 lies above any priority, so masks and active handlers hide nothing here;
    // interrupts that are not enabled are still left out.
    v |= std::uint32_t(preempting(1 << 10)) << 12; // VECTPENDING: the highest-priority one
    // Unlike VECTPENDING, this counts pending interrupts whether they are enabled or not.
    for (std::size_t e = exc::kIrq0; e < exc::kCount; ++e)
      if (pending_.test(e)) {
        v |= 1U << 22; // ISRPENDING
        break;
      }
    if (active_.size() > 1)
      ; // RETTOBASE stays 0 while more than one exception is active
    else if (!active_.empty())
      v |= 1U << 11;
    return v;
  }
  case kVtor:
    return vtor_;
  case kAircr:
    // The upper half reads as 0xFA05, not as the key 0x05FA, so a read-modify-write must put the
    // key in before storing.
    return 0xFA050000U | (aircr_ & 0x700U);
  case kScr:
    return scr_;
  case kCcr:
    return ccr_;
  case kShcsr: {
    // The enables as written; the active and pended bits are the exceptions' state.
    std::uint32_t v = shcsr_ & 0x70000U;
    for (int e : active_)
      for (const ShcsrBit &b : kShcsrActive)
        if (b.exception == e)
          v |= b.bit;
    for (const ShcsrBit &b : kShcsrPended)
      if (pending_.test(std::size_t(b.exception)))
        v |= b.bit;
    return v;
  }
  case kCfsr:
    return cfsr_;
  case kHfsr:
    return hfsr_;
  case kDfsr:
    return dfsr_;
  case kMmfar:
    return mmfar_;
  case kBfar:
    return bfar_;
  case kCpacr:
    // The floating-point registers read as 0 on the Cortex-M3, which has no such unit.
    return model_ == CoreModel::CortexM4F ? cpacr_ : 0;
  case kDemcr:
    return demcr_;
  case kFpccr:
    return model_ == CoreModel::CortexM4F ? fpccr_ : 0;
  case kFpcar:
    return model_ == CoreModel::CortexM4F ? fpcar_ : 0;
  case kFpdscr:
    return model_ == CoreModel::CortexM4F ? fpdscr_ : 0;
  default:
    return 0;
  }
}

// Reads the whole word and cuts the addressed bytes out of it: a byte read at offset 0x401 takes
// the word at 0x400, shifts it right by 8 and keeps 0xFF. The observer gets the uncut word under
// the register's name.
std::uint32_t SystemControl::io_read(std::uint32_t address, unsigned size)
{
  const std::uint32_t aligned = address & ~3U;
  std::uint32_t v = peek(aligned);
  // `v` was taken before the clear, so this read still returns the flag. A narrow read of any byte
  // of CTRL clears it too.
  if (aligned - kBase == kStCtrl)
    st_countflag_ = false; // reading the control register clears COUNTFLAG
  if (observer_)
    observer_->on_register(mcu_.clock().now(), false, name(aligned), v);
  v >>= 8 * (address & 3U);
  // A full word skips the mask, since a shift by 32 would be undefined.
  return size >= 4 ? v : v & ((1U << (8 * size)) - 1U);
}

void SystemControl::io_write(std::uint32_t address, unsigned size, std::uint32_t value)
{
  const std::uint32_t off = address - kBase;
  // Reported before the store takes effect and with the value as given, so stores that are ignored
  // or masked below are reported as well.
  if (observer_)
    observer_->on_register(mcu_.clock().now(), true, name(address & ~3U), value);
  // Byte and halfword stores: the priority registers are byte-addressable.
  if (off >= kIpr && off < kIpr + 96) {
    // Each byte keeps only its upper four bits: 0x5F is stored as 0x50. The second limit cuts off
    // a store that would run past the last priority byte.
    for (unsigned i = 0; i < size && off - kIpr + i < 96; ++i)
      nvic_priority_[off - kIpr + i] = std::uint8_t((value >> (8 * i)) & kPriorityBits);
    // A changed priority may let an exception that is already pending preempt.
    attention_ = true;
    return;
  }
  if (off >= kShpr1 && off < kShpr1 + 12) {
    for (unsigned i = 0; i < size && off - kShpr1 + i < 12; ++i)
      shpr_[off - kShpr1 + i] = std::uint8_t((value >> (8 * i)) & kPriorityBits);
    attention_ = true;
    return;
  }
  if (size != 4 || (off & 3U)) {
    return; // the other registers take word accesses only
  }
  if (Mpu::holds(address)) {
    mpu_.write(address, value);
    if (address == Mpu::kBase + 4)
      attention_ = true; // MPU_CTRL: the engine checks accesses by the MPU while it is on
    return;
  }
  if (off >= kIser && off < kIser + 12) {
    nvic_enable_[(off - kIser) / 4] |= value;
    attention_ = true;
  } else if (off >= kIcer && off < kIcer + 12) {
    // No attention is needed, since taking an enable away cannot make anything preempt.
    nvic_enable_[(off - kIcer) / 4] &= ~value;
  } else if ((off >= kIspr && off < kIspr + 12) || (off >= kIcpr && off < kIcpr + 12)) {
    // One loop serves both banks; bits written as 0 leave their lines alone.
    const bool set = off < kIcpr;
    const std::uint32_t first = ((off & 0x7F) / 4) * 32;
    for (std::uint32_t i = 0; i < 32 && first + i < 96; ++i)
      if ((value >> i) & 1U) {
        pending_.set(exc::kIrq0 + first + i, set);
        // Matters after a clear: if the line is still high and its handler isn't active, the
        // pending bit comes straight back.
        repend_if_high(int(exc::kIrq0 + first + i));
      }
    attention_ = true;
  } else {
    switch (off) {
    case kStCtrl:
      systick_control(value);
      break;
    case kStLoad:
      // LOAD is 24 bits wide. A running counter is not touched here; systick_wrap() picks the new
      // value up at the next wrap.
      st_load_ = value & 0xFFFFFF;
      break;
    case kStVal:
      st_countflag_ = false; // any write clears the counter and COUNTFLAG
      // The written value itself is dropped; a running counter begins a full period from LOAD.
      if (st_ctrl_ & 1U)
        systick_restart();
      break;
    case kIcsr:
      // Each set comes before its clear, so a store with both bits of a pair written leaves the
      // exception not pending.
      if (value & (1U << 26))
        pending_.set(exc::kSysTick);
      if (value & (1U << 25))
        pending_.reset(exc::kSysTick);
      if (value & (1U << 28))
        pending_.set(exc::kPendSv);
      if (value & (1U << 27))
        pending_.reset(exc::kPendSv);
      if (value & (1U << 31))
        pending_.set(exc::kNmi);
      attention_ = true;
      break;
    case kVtor:
      vtor_ = value & 0x3FFFFF80U; // TBLOFF, bits 29..7
      break;
    case kAircr:
      if ((value >> 16) != kVectKey)
        break; // without the key the write is ignored
      // For example, 0x05FA0304 selects priority grouping 3 and asks for a reset.
      aircr_ = value & 0x700U;
      if (value & 4U) { // SYSRESETREQ
        // Only noted here, so that the current store can finish; reset() drops the request again.
        reset_requested_ = true;
        attention_ = true;
      }
      break;
    case kActlr: // DISMCYCINT, DISDEFWBUF, DISFOLD; on the M4 DISFPCA and DISOOFP too
      actlr_ = value & (model_ == CoreModel::CortexM4F ? 0x307U : 0x7U);
      break;
    case kScr:
      scr_ = value & 0x16U;
      break;
    case kCcr:
      // Bit 9 (STKALIGN) is forced on, so an image can't clear it.
      ccr_ = (value & 0x31BU) | 0x200U;
      attention_ = true; // the traps in force from the next instruction
      break;
    case kShcsr:
      // Active bits in the value are dropped. A read-modify-write carries the pended bits back as
      // peek() showed them, while a store of the enables alone clears those exceptions.
      shcsr_ = value & 0x70000U;
      for (const ShcsrBit &b : kShcsrPended) // the pended bits pend or clear their exception
        pending_.set(std::size_t(b.exception), (value & b.bit) != 0);
      attention_ = true;
      break;
    case kCfsr:
      cfsr_ &= ~value; // write one to clear
      break;
    case kHfsr:
      hfsr_ &= ~value;
      break;
    case kDfsr:
      dfsr_ &= ~value;
      break;
    case kMmfar:
      mmfar_ = value;
      break;
    case kBfar:
      bfar_ = value;
      break;
    case kCpacr:
      if (model_ == CoreModel::CortexM4F)
        cpacr_ = value & 0x00F00000U;
      break;
    case kDemcr: // VC_* [10:4] and [0], MON_* [19:16], TRCENA [24]
      demcr_ = value & 0x010F07F1U;
      break;
    case kStir:
      // Line numbers from 96 up to the field's limit of 511 are ignored, which keeps the index
      // inside `pending_`.
      if ((value & 0x1FFU) < 96) {
        pending_.set(exc::kIrq0 + (value & 0x1FFU));
        attention_ = true;
      }
      break;
    case kFpccr:
      // Only the top two bits (ASPEN and LSPEN) can be written; the low nine are kept.
      if (model_ == CoreModel::CortexM4F)
        fpccr_ = (fpccr_ & 0x1FFU) | (value & 0xC0000000U);
      break;
    case kFpcar:
      fpcar_ = value & ~7U;
      break;
    case kFpdscr:
      fpdscr_ = value & 0x07C00000U;
      break;
    default:
      break;
    }
  }
}

// The words of an NVIC bank share one name, so 0x100 and 0x108 are both "NVIC.ISER". An offset
// that matches nothing gives an empty view.
std::string_view SystemControl::name(std::uint32_t address) const
{
  const std::uint32_t off = address - kBase;
  if (Mpu::holds(address))
    return mpu_.register_name(address);
  for (const Named &n : kNames)
    if (n.offset == off)
      return n.name;
  if (off >= kIser && off < kIser + 12)
    return "NVIC.ISER";
  if (off >= kIcer && off < kIcer + 12)
    return "NVIC.ICER";
  if (off >= kIspr && off < kIspr + 12)
    return "NVIC.ISPR";
  if (off >= kIcpr && off < kIcpr + 12)
    return "NVIC.ICPR";
  if (off >= kIabr && off < kIabr + 12)
    return "NVIC.IABR";
  if (off >= kIpr && off < kIpr + 96)
    return "NVIC.IPR";
  return {};
}

Time SystemControl::next_change(std::uint32_t address) const
{
  const std::uint32_t off = (address & ~3U) - kBase;
  if (off == kStVal)
    return mcu_.clock().now(); // counts every cycle
  // With COUNTFLAG set, this read clears it and the next one already differs; with it clear, the
  // next wrap sets it.
  if (off == kStCtrl)
    return st_countflag_ ? mcu_.clock().now() : systick_next();
  return kNever; // changes only by the core's own stores or by exceptions
}

// ---- exceptions -------------------------------------------------------------------------

void SystemControl::on_request(int line)
{
  // Pends the interrupt even when it isn't enabled, so that enabling it later takes the request.
  // Line numbers outside the controller are ignored.
  if (line >= 0 && exc::kIrq0 + line < exc::kCount) {
    pending_.set(std::size_t(exc::kIrq0 + line));
    attention_ = true;
  }
}

// A level request outlasts a clear of its pending bit and its handler's return; while the
// handler runs it waits for the return.
void SystemControl::repend_if_high(int exception)
{
  if (exception < exc::kIrq0 || !mcu_.irq.high(exception - exc::kIrq0))
    return;
  // An active exception is left alone; deactivate() asks again once its handler has returned.
  if (std::find(active_.begin(), active_.end(), exception) == active_.end()) {
    pending_.set(std::size_t(exception));
    attention_ = true;
  }
}

int SystemControl::priority(int exception) const
{
  if (exception == exc::kReset)
    return -3;
  if (exception == exc::kNmi)
    return -2;
  if (exception == exc::kHardFault)
    return -1;
  if (exception < exc::kIrq0)
    return shpr_[std::size_t(exception - 4)];
  return nvic_priority_[std::size_t(exception - exc::kIrq0)];
}

// The group priority: the bits above the sub-priority field that AIRCR.PRIGROUP selects.
static int group_of(int priority, std::uint32_t prigroup)
{
  // Fixed priorities have no sub-priority; masking -1 would turn it into a large positive value.
  if (priority < 0)
    return priority;
  // With grouping 5 the mask is 0xC0, so 0x70 belongs to group 0x40. Grouping 3 keeps all four
  // bits, and grouping 7 gives mask 0, which puts every configurable priority in one group.
  const int mask = ~((2 << prigroup) - 1) & 0xFF;
  return priority & mask;
}

int SystemControl::execution_priority(bool primask, bool faultmask, std::uint32_t basepri) const
{
  const std::uint32_t prigroup = (aircr_ >> 8) & 7U;
  // 256 is less urgent than any priority, so with nothing active or masked every enabled exception
  // can preempt. Each source below can only lower it. The minimum is taken over all active
  // exceptions, as the latest one need not be the most urgent.
  int p = 256;
  for (int e : active_)
    p = std::min(p, group_of(priority(e), prigroup));
  if (basepri & 0xFF)
    p = std::min(p, group_of(int(basepri & 0xF0), prigroup));
  // PRIMASK leaves only the negative priorities able to preempt, and FAULTMASK only those below
  // HardFault's -1.
  if (primask)
    p = std::min(p, 0);
  if (faultmask)
    p = std::min(p, -1);
  return p;
}

// Chooses by full priority but lets the choice preempt by group only. With grouping 5, pending
// lines at 0x50 and 0x40 are both in group 0x40: the one at 0x40 is chosen, yet it waits while a
// handler of that group is active.
int SystemControl::preempting(int execution_priority) const
{
  if (!pending_.any())
    return 0;
  const std::uint32_t prigroup = (aircr_ >> 8) & 7U;
  int best = 0, best_priority = 1 << 10;
  for (int e = 1; e < exc::kCount; ++e) {
    if (!pending_.test(std::size_t(e)))
      continue;
    // An interrupt that isn't enabled stays pending but is passed over; system exceptions have no
    // such check here.
    if (e >= exc::kIrq0 &&
        !((nvic_enable_[std::size_t(e - exc::kIrq0) / 32] >> ((e - exc::kIrq0) % 32)) & 1U))
      continue;
    const int p = priority(e);
    if (p < best_priority) { // lowest value, then lowest number
      best = e;
      best_priority = p;
    }
  }
  if (best == 0 || group_of(best_priority, prigroup) >= execution_priority)
    return 0;
  return best;
}

// Errs towards true: an enabled line counts even if no request ever comes. False means that
// neither SysTick, an enabled line nor anything pending now could preempt at this level.
bool SystemControl::may_interrupt(int execution_priority) const
{
  const std::uint32_t prigroup = (aircr_ >> 8) & 7U;
  if ((st_ctrl_ & 3U) == 3U && group_of(priority(exc::kSysTick), prigroup) < execution_priority)
    return true;
  for (int i = 0; i < 96; ++i) // an enabled line of a priority that would preempt
    if (((nvic_enable_[std::size_t(i) / 32] >> (i % 32)) & 1U) &&
        group_of(nvic_priority_[std::size_t(i)], prigroup) < execution_priority)
      return true;
  return preempting(execution_priority) != 0;
}

int SystemControl::group_priority(int exception) const
{
  return group_of(priority(exception), (aircr_ >> 8) & 7U);
}

// Order of entry matters: the last one pushed is what current_exception() and ICSR report.
void SystemControl::activate(int exception)
{
  pending_.reset(std::size_t(exception));
  active_.push_back(exception);
}

void SystemControl::deactivate(int exception)
{
  // Searched from the newest entry, though it need not be the top one. The step to std::next
  // before base() turns the reverse iterator into a forward one at the same element; a number that
  // isn't active erases nothing.
  const auto it = std::find(active_.rbegin(), active_.rend(), exception);
  if (it != active_.rend())
    active_.erase(std::next(it).base());
  // Must follow the erase, since repend_if_high() does nothing for an exception that is still
  // active.
  repend_if_high(exception);
}

bool SystemControl::enabled_fault(int exception) const
{
  switch (exception) {
  case exc::kMemManage:
    return shcsr_ & (1U << 16);
  case exc::kBusFault:
    return shcsr_ & (1U << 17);
  case exc::kUsageFault:
    return shcsr_ & (1U << 18);
  default:
    return true;
  }
}

// Status bits add up until the image clears them by writing ones. An address register changes only
// when its valid bit comes with this fault, so an earlier address isn't overwritten by a fault
// that has none.
void SystemControl::record(std::uint32_t cfsr_bits, std::uint32_t hfsr_bits, std::uint32_t address)
{
  cfsr_ |= cfsr_bits;
  hfsr_ |= hfsr_bits;
  if (cfsr_bits & fault::kBfarValid)
    bfar_ = address;
  if (cfsr_bits & (1U << 7)) // MMARVALID
    mmfar_ = address;
}

} // namespace sim
