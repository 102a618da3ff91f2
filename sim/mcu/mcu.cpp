/*
 * Joins the peripheral models into one chip and carries changes between them. A clock change goes
 * through clocks_changed() to the timers and, by way of pins_changed(), to the external-memory
 * controller. A pin's edge comes back from the GPIO bank through on_pin() and goes on to EXTI if
 * its port is the one selected for that line. A reset ends in clocks_changed(), which rebuilds
 * what depends on the clock tree.
 */
#include "mcu.h"

#include <algorithm>
#include <span>

#include "sim/core/run_control.h"
#include "sim/mcu/clock_rules.h"
#include "sim/mcu/regs/register_space.h"

namespace sim {

void Mcu::serial_in(int index, std::string_view bytes)
{
  if (index < 1 || index >= int(usart.size()) || bytes.empty())
    return;
  Usart &u = usart[std::size_t(index)];
  u.far_end.insert(u.far_end.end(), bytes.begin(), bytes.end());
  if (u.far_end_told)
    u.far_end_told();
}

Mcu::Mcu(Family family, VirtualClock &clock)
    : rcc(family), systick(clock, core), irq(clock), flash(family, clock), gpio(family),
      fsmc(clock, hclk_cycles_), exti(family, irq), family_(family), clock_(clock),
      rules_(std::make_unique<ClockRules>(family))
{
  gpio.add_listener(*this);
  reset();
}

Mcu::~Mcu() = default;

void Mcu::reset()
{
  rcc.reset();
  core.reset();
  systick.reset();
  irq.reset();
  flash.reset();
  // Lines that move here reach exti through on_pin(), routed by the words core.reset() left, ahead
  // of exti's own reset.
  gpio.reset();
  fsmc.reset();
  tim6.reset();
  for (Usart &u : usart)
    u.reset();
  exti.reset();
  ticks = 0;
  // Last, since it reads the reset clock tree; fsmc.reset() leaves the bank unusable until the
  // update made from here.
  clocks_changed();
}

void Mcu::clocks_changed()
{
  hclk_cycles_.set(Period::of(rcc.hclk()));
  tim6.set_clock(clock_.now(), rcc.apb1_timer());
  systick.hclk_changed(rcc.hclk()); // SysTick counts HCLK, or it / 8, from the switch on
  pins_changed();
  clock_listeners.notify();
  check_clock_rules();
}

void Mcu::check_clock_rules()
{
  // The F1 has no voltage scale to select and counts as scale 1.
  const bool scale1 = family_ == Family::F1 || ((core.pwr[0] >> 14) & 1U); // PWR_CR VOS
  rules_->check(rcc, scale1, clock_.now());
}

// GpioBank does not call this when a pin's configuration changes, so whoever stores one has to.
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
        // Alternate function 12 is the FSMC on the F4; the F1 has no such number per pin, so the
        // kind alone decides.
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
  // With no event left, time cannot move and nothing would wake the core, so the run ends with an
  // exception.
  if (!clock_.advance_to_next_event())
    throw CoreHalted(who, core.masked());
}

} // namespace sim
