// General-purpose timers TIM2..TIM5 and the basic timer TIM7 of both families, on the APB1
// timer clock (PCLK1, doubled when the APB1 prescaler is not 1), over sim::TimerCounter:
// counting up, down or center-aligned, the one-pulse mode, the prescaler and (with ARPE)
// the auto-reload value as preloads that each update event brings into force, UG, URS and
// UDIS, and the update interrupt, whose line is high while a flag and its enable are both
// set, its rise at the next update scheduled in advance. The capture/compare channels, the
// slave mode controller and the master mode output only keep their registers; the
// accesses to them are counted and named as not modelled.
#include <array>

#include "sim/mcu/irq_numbers.h"
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/blocks.h"
#include "sim/mcu/regs/common/timer_counter.h"

namespace sim::regs {
namespace {

constexpr std::uint32_t kCen = 1U << 0, kUdis = 1U << 1, kUrs = 1U << 2, kOpm = 1U << 3, kDir = 1U << 4,
                        kCms = 3U << 5, kArpe = 1U << 7;
constexpr std::uint32_t kUif = 1U << 0;
constexpr std::uint32_t kCr1 = 0x00, kDier = 0x0C, kSr = 0x10, kPsc = 0x28, kArr = 0x2C;
// The interrupt flags and their enables (DIER and SR alike): UIF, CC1IF..CC4IF, TIF.
constexpr std::uint32_t kIrqFlags = 0x5F;

class Timer final : public TableBlock<Timer>, private ClockListener
{
public:
  Timer(Mcu &mcu, const TimerSpec &spec, std::span<const Reg<Timer>> table);
  ~Timer() override { mcu_.clock_listeners.remove(*this); }
  void reset() override
  {
    reset_words();
    uif_ = false;
    counter_.reset(now());
    update_line();
  }
  bool clocked() const override { return mcu_.rcc.enabled(spec_.clock_enable); }
  void sync() override
  {
    catch_up();
    update_line();
  }

  std::uint32_t cr1(std::uint32_t stored) const
  {
    if (!(stored & kCms))
      return stored;
    return (stored & ~kDir) | (counter_.counting_down(now()) ? kDir : 0U); // DIR reads the direction
  }
  void set_cr1(std::uint32_t w, std::uint32_t old, std::uint32_t)
  {
    if (w & kCms) // the direction is the counter's while center-aligned
      word_at(kCr1) = w = (w & ~kDir) | (old & kDir);
    if ((w ^ old) & (kCms | kDir))
      counter_.set_mode(now(), mode(w), w & kDir);
    if (w & kCen)
      counter_.start(now());
    else
      counter_.stop(now());
    update_line();
  }
  void set_dier(std::uint32_t, std::uint32_t, std::uint32_t) { update_line(); }
  std::uint32_t sr(std::uint32_t stored) const { return (stored & ~kUif) | (uif() ? kUif : 0U); }
  void set_sr(std::uint32_t w, std::uint32_t, std::uint32_t) // rc_w0
  {
    uif_ = w & kUif;
    word_at(kSr) = w & ~kUif;
    update_line();
  }
  Time sr_next() const { return uif_ || (word_at(kCr1) & kUdis) ? kNever : counter_.next_event(); }
  void set_egr(std::uint32_t, std::uint32_t, std::uint32_t written)
  {
    const std::uint32_t cr1 = word_at(kCr1);
    if (written & 1U) { // UG
      if (cr1 & kUdis)  // the counter and the prescaler start afresh, the shadows kept
        counter_.restart(now(), counter_.prescaler(), counter_.period());
      else
        counter_.restart(now(), word_at(kPsc), word_at(kArr));
      if (!(cr1 & (kUrs | kUdis)))
        uif_ = true;
    }
    word_at(kSr) |= written & (spec_.basic ? 0U : kIrqFlags) & ~kUif; // CCxG, TG: their flags
    update_line();
  }
  std::uint32_t cnt(std::uint32_t) const { return counter_.counter(now()); }
  void set_cnt(std::uint32_t w, std::uint32_t, std::uint32_t)
  {
    counter_.set_counter(now(), w);
    update_line();
  }
  Time cnt_next() const { return counter_.next_step(now()); }
  void set_arr(std::uint32_t w, std::uint32_t, std::uint32_t)
  {
    if (!(word_at(kCr1) & kArpe)) { // not buffered: in force at once
      counter_.set_period(now(), w);
      update_line();
    }
  }

  void count(int reg, bool write) override
  {
    if ((kept_only_ >> reg) & 1U)
      ++(write ? writes_ : reads_)[std::size_t(reg)];
  }
  void accesses(std::vector<Access> &out) const override
  {
    for (std::size_t i = 0; i < reads_.size(); ++i)
      if (reads_[i] != 0 || writes_[i] != 0)
        out.push_back({full_name(int(i)), reads_[i], writes_[i]});
  }

private:
  Time now() const { return mcu_.clock().now(); }
  static TimerCounter::Mode mode(std::uint32_t cr1)
  {
    if (cr1 & kCms)
      return TimerCounter::Mode::Center;
    return (cr1 & kDir) ? TimerCounter::Mode::Down : TimerCounter::Mode::Up;
  }
  bool uif() const { return uif_ || (!(word_at(kCr1) & kUdis) && counter_.events_until(now()) != 0); }
  // The update events since the last access: UIF, the preloads in force from the first on,
  // the one-pulse mode's stop there.
  void catch_up()
  {
    const Time t = now();
    for (std::uint64_t n = counter_.events_until(t); n != 0; n = counter_.events_until(t)) {
      const std::uint32_t cr1 = word_at(kCr1);
      if (cr1 & kUdis) { // no update events: the counter only wraps
        counter_.fold(n - 1, counter_.prescaler(), counter_.period());
        continue;
      }
      uif_ = true;
      const std::uint32_t psc = word_at(kPsc), arr = word_at(kArr);
      if (cr1 & kOpm) {
        counter_.stop_at_event(psc, arr);
        word_at(kCr1) = cr1 & ~kCen;
        return;
      }
      const bool same = psc == counter_.prescaler() && (arr & max_) == counter_.period();
      counter_.fold(same ? n - 1 : 0, psc, arr);
    }
  }
  // High while a flag and its enable are set; low, its rise at the next update told, while
  // only UIE.
  void update_line()
  {
    const std::uint32_t dier = word_at(kDier);
    const std::uint32_t flags = (word_at(kSr) & ~kUif) | (uif_ ? kUif : 0U);
    if (flags & dier & kIrqFlags) {
      mcu_.irq.set(irq_, true);
      return;
    }
    mcu_.irq.set(irq_, false);
    if ((dier & kUif) && !(word_at(kCr1) & kUdis))
      mcu_.irq.raise_at(irq_, counter_.next_event());
  }
  void on_clocks() override
  {
    const Rate clock = clocked() ? mcu_.rcc.apb1_timer() : Rate{};
    if (clock == counter_.clock())
      return;
    catch_up(); // what happened up to the change, at the old rate
    counter_.set_clock(now(), clock);
    update_line();
  }

  Mcu &mcu_;
  TimerSpec spec_;
  int irq_;
  std::uint32_t max_;
  TimerCounter counter_;
  bool uif_ = false;
  std::uint64_t kept_only_ = 0; // the registers only kept, by index
  std::array<std::uint64_t, TableBlock<Timer>::kMaxRegs> reads_{}, writes_{};
};

using T = Timer;

// The registers alike in both layouts, with the counter's width.
constexpr Reg<T> cnt(std::uint32_t mask)
{
  return {.name = "CNT",
          .offset = 0x24,
          .writable = mask,
          .get = &T::cnt,
          .put = &T::set_cnt,
          .next = &T::cnt_next};
}
constexpr Reg<T> arr(std::uint32_t mask)
{
  return {.name = "ARR", .offset = kArr, .reset = mask, .writable = mask, .put = &T::set_arr};
}
constexpr Reg<T> sr(std::uint32_t flags)
{
  return {
      .name = "SR", .offset = kSr, .clear0 = flags, .get = &T::sr, .put = &T::set_sr, .next = &T::sr_next};
}

constexpr std::array<Reg<T>, 18> general(std::uint32_t mask)
{
  return {{
      // CEN [0], UDIS [1], URS [2], OPM [3], DIR [4], CMS [6:5], ARPE [7], CKD [9:8]
      {.name = "CR1", .offset = kCr1, .writable = 0x03FF, .get = &T::cr1, .put = &T::set_cr1},
      {.name = "CR2", .offset = 0x04, .writable = 0x00F8},
      {.name = "SMCR", .offset = 0x08, .writable = 0xFFF7},
      // UIE [0], CC1IE..CC4IE [4:1], TIE [6], UDE [8], CC1DE..CC4DE [12:9], TDE [14]
      {.name = "DIER", .offset = kDier, .writable = 0x5F5F, .put = &T::set_dier},
      sr(0x1E5F), // UIF [0], CC1IF..CC4IF [4:1], TIF [6], CC1OF..CC4OF [12:9]
      {.name = "EGR", .offset = 0x14, .put = &T::set_egr, .write_only = true},
      {.name = "CCMR1", .offset = 0x18, .writable = 0xFFFF},
      {.name = "CCMR2", .offset = 0x1C, .writable = 0xFFFF},
      {.name = "CCER", .offset = 0x20, .writable = 0xBBBB},
      cnt(mask),
      {.name = "PSC", .offset = kPsc, .writable = 0xFFFF}, // preload: in force at the next update
      arr(mask),
      {.name = "CCR1", .offset = 0x34, .writable = mask},
      {.name = "CCR2", .offset = 0x38, .writable = mask},
      {.name = "CCR3", .offset = 0x3C, .writable = mask},
      {.name = "CCR4", .offset = 0x40, .writable = mask},
      {.name = "DCR", .offset = 0x48, .writable = 0x1F1F},
      {.name = "DMAR", .offset = 0x4C, .writable = 0xFFFF},
  }};
}
constexpr auto kGeneral16 = general(0xFFFF);
constexpr auto kGeneral32 = general(0xFFFFFFFF);
const Reg<T> kBasic[] = {
    // CEN [0], UDIS [1], URS [2], OPM [3], ARPE [7]
    {.name = "CR1", .offset = kCr1, .writable = 0x008F, .get = &T::cr1, .put = &T::set_cr1},
    {.name = "CR2", .offset = 0x04, .writable = 0x0070},                        // MMS [6:4]
    {.name = "DIER", .offset = kDier, .writable = 0x0101, .put = &T::set_dier}, // UIE [0], UDE [8]
    sr(kUif),
    {.name = "EGR", .offset = 0x14, .put = &T::set_egr, .write_only = true}, // UG [0]
    cnt(0xFFFF),
    {.name = "PSC", .offset = kPsc, .writable = 0xFFFF},
    arr(0xFFFF),
};

// The registers that only keep their words.
constexpr std::string_view kKeptOnly[] = {"CR2",  "SMCR", "CCMR1", "CCMR2", "CCER", "CCR1",
                                          "CCR2", "CCR3", "CCR4",  "DCR",   "DMAR"};

Timer::Timer(Mcu &mcu, const TimerSpec &spec, std::span<const Reg<Timer>> table)
    : TableBlock<Timer>(spec.name, spec.base, 0x400, table), mcu_(mcu), spec_(spec), irq_(spec.irq),
      max_(spec.wide ? 0xFFFFFFFFU : 0xFFFFU), counter_(max_)
{
  for (std::size_t i = 0; i < table.size(); ++i)
    for (std::string_view name : kKeptOnly)
      if (table[i].name == name)
        kept_only_ |= std::uint64_t(1) << i;
  counter_.reset(now());
  mcu.clock_listeners.add(*this);
  on_clocks();
}

} // namespace

std::unique_ptr<Block> make_timer(Mcu &mcu, const TimerSpec &spec)
{
  std::span<const Reg<Timer>> table = kBasic;
  if (!spec.basic)
    table = spec.wide ? std::span<const Reg<Timer>>(kGeneral32) : std::span<const Reg<Timer>>(kGeneral16);
  return std::make_unique<Timer>(mcu, spec, table);
}

} // namespace sim::regs
