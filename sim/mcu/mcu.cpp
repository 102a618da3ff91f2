#include "mcu.h"

#include <algorithm>
#include <span>

#include "sim/core/run_control.h"
#include "sim/mcu/regs/register_space.h"

namespace sim {

// ---- clock tree -------------------------------------------------------------------------

ClockTree::ClockTree(Family family) : family_(family)
{
  // Enables and accelerators that are on at reset: F1 SRAM and flash interface clocks and
  // the prefetch buffer; F4 core-coupled memory clock.
  if (family == Family::F1) {
    enable_regs[0x14 / 4] = 0x14;
    prefetch = true;
  } else {
    enable_regs[0x30 / 4] = 0x00100000;
  }
}

void ClockTree::reset()
{
  const bool crystal = crystal_works;
  const Family family = family_;
  *this = ClockTree(family);
  crystal_works = crystal;
}

Rate ClockTree::pll() const
{
  const Rate in = pll_from_hse ? Rate(kCrystalHz) : Rate(hsi_hz());
  if (family_ == Family::F1) {
    const Rate src = pll_from_hse ? (hse_prediv2 ? in / 2 : in) : in / 2;
    return src * pll_mul;
  }
  if (pllm == 0 || pllp == 0)
    return {};
  return in / pllm * plln / pllp;
}

Time ClockTree::pll_lock_time() const
{
  if (!pll_on)
    return kNever;
  if (pll_from_hse)
    return std::max(pll_ready_at, hse_ready_time());
  return hsi_on ? pll_ready_at : kNever;
}

Rate ClockTree::source(int source) const
{
  switch (source) {
  case 1:
    return kCrystalHz;
  case 2:
    return pll();
  default:
    return hsi_hz();
  }
}

bool ClockTree::enabled(std::uint32_t code) const
{
  const std::uint32_t offset = code >> 8, bit = code & 0x1F;
  return offset / 4 < enable_regs.size() && ((enable_regs[offset / 4] >> bit) & 1U);
}

void ClockTree::enable(std::uint32_t code)
{
  const std::uint32_t offset = code >> 8, bit = code & 0x1F;
  if (offset / 4 < enable_regs.size())
    enable_regs[offset / 4] |= 1U << bit;
}

// ---- tick -------------------------------------------------------------------------------

SysTick::SysTick(VirtualClock &clock, CoreRegs &core) : clock_(clock), core_(core), slot_(clock.attach(*this))
{
}

SysTick::~SysTick() { clock_.detach(slot_); }

void SysTick::reset()
{
  running_ = false;
  pending_ = false;
  reload_ = 0;
  clock_.cancel(slot_);
}

static Time after(Time origin, Time ticks) { return ticks >= kNever - origin ? kNever : origin + ticks; }

void SysTick::start(std::uint32_t reload, Rate clock)
{
  reload_ = reload;
  cycle_ = Period::of(clock);
  wrap_ = cycle_ * (std::uint64_t(reload) + 1);
  running_ = true;
  origin_ = clock_.now();
  wraps_ = 0;
  clock_.schedule(slot_, after(origin_, wrap_.ticks(1)));
}

void SysTick::on_time(Time)
{
  ++wraps_;
  clock_.schedule(slot_, after(origin_, wrap_.ticks(wraps_ + 1)));
  if (core_.masked()) {
    pending_ = true;
    return;
  }
  if (handler)
    handler();
}

void SysTick::unmasked()
{
  if (pending_ && !core_.masked()) {
    pending_ = false;
    if (handler)
      handler();
  }
}

// ---- pins -------------------------------------------------------------------------------

void GpioBank::reset_words(int port)
{
  Port &p = ports_[port];
  p.words = {};
  if (family_ == Family::F1) {
    p.words[kCrl] = p.words[kCrh] = 0x44444444; // floating inputs
    return;
  }
  // The debug pins: PA13..PA15, PB3 and PB4 on their system function.
  if (port == 0) {
    p.words[kModer] = 0xA8000000;
    p.words[kOspeedr] = 0x0C000000;
    p.words[kPupdr] = 0x64000000;
  } else if (port == 1) {
    p.words[kModer] = 0x00000280;
    p.words[kOspeedr] = 0x000000C0;
    p.words[kPupdr] = 0x00000100;
  }
}

void GpioBank::reset()
{
  for (Port &p : ports_) {
    const std::uint16_t pulls = p.board_pull_up;
    const std::uint16_t driven = p.driven, driven_level = p.driven_level;
    const std::uint16_t level = p.level; // so that refresh() reports the lines that fall
    p = Port{};
    p.level = level;
    p.board_pull_up = pulls;
    p.driven = driven;
    p.driven_level = driven_level;
  }
  for (int i = 0; i < kPorts; ++i) {
    reset_words(i);
    Port &p = ports_[i];
    for (int pin = 0; pin < 16; ++pin)
      p.config[pin] = decode(p, pin);
    refresh(i);
  }
}

PinConfig GpioBank::decode(const Port &p, int pin) const
{
  PinConfig c;
  if (family_ == Family::F1) {
    const std::uint32_t nibble = (p.words[pin < 8 ? kCrl : kCrh] >> ((pin & 7) * 4)) & 0xFU;
    const std::uint32_t mode = nibble & 3U, cnf = nibble >> 2;
    if (mode == 0) {
      c.kind = cnf == 0 ? 3 : 0;
      if (cnf == 2) // the output latch selects the pull
        c.pull = ((p.odr >> pin) & 1U) ? 1 : 2;
    } else {
      c.kind = (cnf & 2U) ? 2 : 1;
      c.open_drain = cnf & 1U;
      c.speed = std::uint8_t(mode);
    }
    return c;
  }
  c.kind = std::uint8_t((p.words[kModer] >> (pin * 2)) & 3U);
  c.open_drain = (p.words[kOtyper] >> pin) & 1U;
  c.speed = std::uint8_t((p.words[kOspeedr] >> (pin * 2)) & 3U);
  const std::uint32_t pull = (p.words[kPupdr] >> (pin * 2)) & 3U;
  c.pull = std::uint8_t(pull == 3 ? 0 : pull);
  c.alternate = std::uint8_t((p.words[pin < 8 ? kAfrl : kAfrh] >> ((pin & 7) * 4)) & 0xFU);
  return c;
}

void GpioBank::set_config_word(int port, int word, std::uint32_t value)
{
  Port &p = ports_[port];
  p.words[word] = value;
  for (int pin = 0; pin < 16; ++pin)
    p.config[pin] = decode(p, pin);
  refresh(port);
}

bool GpioBank::compute_level(const Port &p, int pin) const
{
  const PinConfig &c = p.config[pin];
  const bool latch = (p.odr >> pin) & 1U;
  if (c.kind == 1 && !c.open_drain)
    return latch;
  if (c.kind == 1 && c.open_drain && !latch)
    return false;
  if (c.kind == 2)
    return true; // peripheral-driven; idle high
  if ((p.driven >> pin) & 1U)
    return (p.driven_level >> pin) & 1U;
  // An input, or an F4 open-drain output at 1, which keeps its pull.
  if (c.kind == 0 || (family_ == Family::F4 && c.kind == 1 && c.open_drain)) {
    if (family_ == Family::F1 && c.pull != 0)
      return latch; // the output latch selects pull-up or pull-down
    if (c.pull == 1)
      return true;
    if (c.pull == 2)
      return false;
  }
  return (p.board_pull_up >> pin) & 1U;
}

void GpioBank::refresh(int port)
{
  Port &p = ports_[port];
  std::uint16_t level = 0;
  for (int pin = 0; pin < 16; ++pin)
    level |= std::uint16_t(compute_level(p, pin) << pin);
  const std::uint16_t changed = level ^ p.level;
  p.level = level;
  if (!changed)
    return;
  for (int pin = 0; pin < 16; ++pin) {
    if (!((changed >> pin) & 1U))
      continue;
    const bool high = (level >> pin) & 1U;
    if (observer_)
      observer_->on_pin(observer_clock_->now(), char('A' + port), pin, high);
    for (PinListener *l : listeners_)
      l->on_pin(char('A' + port), pin, high);
  }
}

void GpioBank::configure(int port, std::uint16_t mask, const PinConfig &config)
{
  Port &p = ports_[port];
  for (int pin = 0; pin < 16; ++pin)
    if ((mask >> pin) & 1U)
      p.config[pin] = config;
  if (family_ == Family::F1 && config.kind == 0 && config.pull != 0) {
    if (config.pull == 1)
      p.odr |= mask;
    else
      p.odr &= std::uint16_t(~mask);
  }
  refresh(port);
}

void GpioBank::write(int port, std::uint16_t mask, bool high)
{
  Port &p = ports_[port];
  p.odr = high ? std::uint16_t(p.odr | mask) : std::uint16_t(p.odr & ~mask);
  refresh(port);
}

void GpioBank::set_reset(int port, std::uint16_t set, std::uint16_t reset)
{
  Port &p = ports_[port];
  p.odr = std::uint16_t((p.odr & ~reset) | set);
  refresh(port);
}

void GpioBank::set_output_latch(int port, std::uint16_t value)
{
  ports_[port].odr = value;
  refresh(port);
}

bool GpioBank::read(int port, int pin) const { return level(port, pin); }

void GpioBank::drive(int port, int pin, bool driven, bool high)
{
  Port &p = ports_[port];
  const std::uint16_t bit = std::uint16_t(1U << pin);
  p.driven = driven ? std::uint16_t(p.driven | bit) : std::uint16_t(p.driven & ~bit);
  p.driven_level = high ? std::uint16_t(p.driven_level | bit) : std::uint16_t(p.driven_level & ~bit);
  refresh(port);
}

void GpioBank::set_board_pull(int port, int pin, bool high)
{
  Port &p = ports_[port];
  const std::uint16_t bit = std::uint16_t(1U << pin);
  p.board_pull_up = high ? std::uint16_t(p.board_pull_up | bit) : std::uint16_t(p.board_pull_up & ~bit);
  refresh(port);
}

// ---- external-memory bus ----------------------------------------------------------------

void Fsmc::reset()
{
  bcr_ = 0x30D2; // region 4
  btr_ = bwtr_ = 0x0FFFFFFF;
  clock_on_ = pins_ok_ = usable_ = false;
  arm();
}

void Fsmc::configure(std::uint32_t bcr, std::uint32_t btr, std::uint32_t bwtr)
{
  bcr_ = bcr;
  btr_ = btr;
  bwtr_ = bwtr;
}

void Fsmc::update(bool clock_on, bool pins_ok)
{
  clock_on_ = clock_on;
  pins_ok_ = pins_ok;
  const bool bank_on = bcr_ & 1U;
  usable_ = clock_on && bank_on && pins_ok && device_ != nullptr;
  // Mode A, asynchronous: a write takes ADDSET + DATAST + 1 HCLK cycles, a read
  // ADDSET + DATAST + 2 (the data is sampled two cycles after the strobe phase).
  const std::uint32_t wr = (bcr_ & (1U << 14)) ? bwtr_ : btr_;
  write_cycles_ = (wr & 0xF) + ((wr >> 8) & 0xFF) + 1;
  read_cycles_ = (btr_ & 0xF) + ((btr_ >> 8) & 0xFF) + 2;
  // At a whole HCLK period the cost is a constant; otherwise each access is charged
  // through the core clock's carry (a store: its whole ticks first, the rest after).
  whole_hclk_ = hclk_.period().whole();
  write_cost_ = write_cycles_ * hclk_.whole();
  read_cost_ = whole_hclk_ ? hclk_.period().ticks(read_cycles_) : 0;
  arm();
}

void Fsmc::arm()
{
  const bool fast =
      usable_ && whole_hclk_ && stream_ != nullptr && (observer_ == nullptr || repeats_ != &uncounted_);
  fast_ = fast ? stream_ : &closed_;
}

void Fsmc::store_told(std::uint16_t tag, std::uint16_t value)
{
  if (!whole_hclk_) [[unlikely]]
    clock_.advance(hclk_(write_cycles_) - write_cost_); // write_cost_: its whole ticks
  if (!usable_) [[unlikely]] {
    refused();
    return;
  }
  const bool data = tag & 0x8000U; // A15: register select high
  if (data && repeats_ != &uncounted_ && repeats_->counts(value))
    ++repeats_->repeats;
  else if (observer_)
    observer_->on_bus(clock_.now(), data ? BusOp::WriteRam : BusOp::WriteReg, value);
  if (!data)
    device_->write_command(value);
  else if (stream_ != nullptr && stream_->room != 0) // watched, the same store as unwatched
    stream_->put(value, clock_.now());
  else
    device_->write_data(value);
  ++writes_;
}

void Fsmc::refused()
{
  // A disabled bank or an unclocked controller answers with a bus error; with the pins
  // not on the bus the cycle runs but reaches nothing.
  if (!clock_on_ || !(bcr_ & 1U)) {
    if (bus_fault)
      bus_fault();
    return;
  }
  ++lost_;
}

std::uint16_t Fsmc::load(std::uint16_t tag)
{
  (void)tag; // a read with register select low reads the same data lines
  clock_.advance(read_cost_ != 0 ? read_cost_ : hclk_(read_cycles_));
  if (!usable_) {
    refused();
    return 0xFFFF; // nothing drives the data lines
  }
  const std::uint16_t value = device_->read_data();
  ++reads_;
  if (observer_)
    observer_->on_bus(clock_.now(), BusOp::ReadRam, value);
  return value;
}

// ---- TIM6 -------------------------------------------------------------------------------

void BasicTimer::set_clock(Time now, Rate timer_clock)
{
  if (timer_clock == clock_)
    return;
  const bool was_running = running_;
  stop(now);
  clock_ = timer_clock;
  step_ = Period::of(clock_) * (psc_ + 1);
  if (was_running)
    start(now);
  if (clock_told)
    clock_told();
}

void BasicTimer::init(Time now, std::uint32_t prescaler, std::uint32_t period)
{
  psc_ = prescaler & 0xFFFF;
  arr_ = period & 0xFFFF;
  step_ = Period::of(clock_) * (psc_ + 1);
  // The update event that loads the prescaler also clears the counter and the prescaler.
  count_ = 0;
  phase_ = 0;
  if (running_)
    origin_ = now;
}

void BasicTimer::set_period(Time now, std::uint32_t period)
{
  set_counter(now, counter(now));
  arr_ = period & 0xFFFF;
}

Time BasicTimer::progress(Time now) const
{
  return now - origin_ - step_.ticks(step_.cycles_in(now - origin_));
}

Time BasicTimer::next_step(Time now) const
{
  if (!running_ || step_.stopped())
    return kNever;
  return origin_ + step_.ticks(step_.cycles_in(now - origin_) + 1);
}

Time BasicTimer::next_wrap(Time now) const
{
  if (!running_ || step_.stopped())
    return kNever;
  const std::uint32_t c = counter(now);
  const Time to_end = c <= arr_ ? Time(arr_ - c) : Time(0xFFFF - c); // above ARR: on to 0xFFFF
  return origin_ + step_.ticks(step_.cycles_in(now - origin_) + 1 + to_end);
}

void BasicTimer::start(Time now)
{
  if (running_)
    return;
  running_ = true;
  origin_ = now - std::min(phase_, now);
}

void BasicTimer::stop(Time now)
{
  if (!running_)
    return;
  count_ = counter(now);
  phase_ = step_.stopped() ? 0 : progress(now);
  running_ = false;
}

void BasicTimer::set_counter(Time now, std::uint32_t value)
{
  if (running_)
    origin_ = now - (step_.stopped() ? 0 : progress(now));
  count_ = value & 0xFFFF;
}

std::uint32_t BasicTimer::counter(Time now) const
{
  if (!running_ || step_.stopped())
    return count_;
  const std::uint64_t steps = step_.cycles_in(now - origin_);
  const std::uint64_t modulus = std::uint64_t(arr_) + 1;
  return std::uint32_t((count_ + steps) % modulus);
}

// ---- serial -----------------------------------------------------------------------------

Period Usart::frame(Rate kernel) const
{
  if (!enabled || !transmitter || brr == 0)
    return {};
  return Period::of(kernel) * (std::uint64_t(1 + data_bits + stop_bits) * brr);
}

Time Usart::rx_char_time(Rate kernel) const
{
  if (!enabled || !receiver || brr == 0)
    return kNever;
  return (Period::of(kernel) * (std::uint64_t(1 + data_bits + stop_bits) * brr)).ticks(1);
}

void Usart::reset()
{
  // The far end keeps what it has not sent; the byte on the line is lost.
  std::vector<std::uint8_t> waiting = std::move(far_end);
  const std::size_t next = far_next + (rx_end != kNever ? 1 : 0);
  std::function<void()> told = std::move(far_end_told);
  *this = Usart{};
  far_end = std::move(waiting);
  far_next = std::min(next, far_end.size());
  far_end_told = std::move(told);
}

void Mcu::serial_in(int index, std::string_view bytes)
{
  if (index < 1 || index >= int(usart.size()) || bytes.empty())
    return;
  Usart &u = usart[std::size_t(index)];
  u.far_end.insert(u.far_end.end(), bytes.begin(), bytes.end());
  if (u.far_end_told)
    u.far_end_told();
}

// ---- the microcontroller ----------------------------------------------------------------

Mcu::Mcu(Family family, VirtualClock &clock)
    : rcc(family), systick(clock, core), irq(clock), flash(family, clock), gpio(family),
      fsmc(clock, hclk_cycles_), exti(family, irq), family_(family), clock_(clock)
{
  gpio.add_listener(*this);
  reset();
}

void Mcu::reset()
{
  rcc.reset();
  core.reset();
  systick.reset();
  irq.reset();
  flash.reset();
  gpio.reset();
  fsmc.reset();
  tim6.reset();
  for (Usart &u : usart)
    u.reset();
  exti.reset();
  ticks = 0;
  clocks_changed();
}

void Mcu::clocks_changed()
{
  hclk_cycles_.set(Period::of(rcc.hclk()));
  tim6.set_clock(clock_.now(), rcc.apb1_timer());
  pins_changed();
}

void Mcu::pins_changed()
{
  // The panel bus: D0..D15, NOE, NWE, NE4 and A15 all on the controller.
  static constexpr struct
  {
    int port;
    std::uint16_t pins;
  } kBus[] = {{3, 0xC733}, {4, 0xFF80}, {6, 0x1020}};
  bool ok = true;
  for (const auto &b : kBus)
    for (int pin = 0; pin < 16; ++pin)
      if ((b.pins >> pin) & 1U) {
        const PinConfig &c = gpio.config(b.port, pin);
        ok = ok && c.kind == 2 && (family_ == Family::F1 || c.alternate == 12);
      }
  const bool clock_on = rcc.enabled(family_ == Family::F1 ? 0x1408 : 0x3800);
  hclk_cycles_.set(Period::of(rcc.hclk())); // the bus cycles' clock (unchanged: the carry kept)
  fsmc.update(clock_on, ok);
}

void Mcu::register_written(std::string_view name, std::uint32_t value)
{
  if (register_observer != nullptr)
    register_observer->on_register(clock_.now(), true, name, value);
}

bool Mcu::usart_tx_connected(int index) const
{
  struct Pin
  {
    int port, pin;
  };
  const auto af = [this](Pin p) { return gpio.config(p.port, p.pin).kind == 2; };
  if (family_ == Family::F1) {
    const std::uint32_t mapr = core.afio[1];
    Pin p{};
    if (index == 1)
      p = (mapr & (1U << 2)) ? Pin{1, 6} : Pin{0, 9}; // USART1_REMAP: PB6, else PA9
    else if (index == 2)
      p = (mapr & (1U << 3)) ? Pin{3, 5} : Pin{0, 2}; // USART2_REMAP: PD5, else PA2
    else if (index == 3)                              // USART3_REMAP: PB10, PC10 (partial), PD8 (full)
      p = ((mapr >> 4) & 3U) == 1 ? Pin{2, 10} : ((mapr >> 4) & 3U) == 3 ? Pin{3, 8} : Pin{1, 10};
    else
      return false;
    return af(p);
  }
  // F4: any of the port's transmit pins on alternate function 7.
  static constexpr Pin kTx1[] = {{0, 9}, {1, 6}}, kTx2[] = {{0, 2}, {3, 5}},
                       kTx3[] = {{1, 10}, {2, 10}, {3, 8}};
  const std::span<const Pin> pins = index == 1   ? std::span<const Pin>(kTx1)
                                    : index == 2 ? std::span<const Pin>(kTx2)
                                    : index == 3 ? std::span<const Pin>(kTx3)
                                                 : std::span<const Pin>();
  return std::any_of(pins.begin(), pins.end(),
                     [&](Pin p) { return af(p) && gpio.config(p.port, p.pin).alternate == 7; });
}

int Mcu::exti_port(int line) const
{
  const std::uint32_t word = family_ == Family::F1 ? core.afio[2 + line / 4] : core.syscfg[2 + line / 4];
  return int((word >> (4 * (line % 4))) & 0xFU);
}

void Mcu::on_pin(char port, int pin, bool level)
{
  if (exti_port(pin) == port - 'A')
    exti.edge(pin, level);
}

void Mcu::idle(const char *who)
{
  if (!clock_.advance_to_next_event())
    throw CoreHalted(who, core.masked());
}

} // namespace sim
