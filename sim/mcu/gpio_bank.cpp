/*
 * Turns each port's configuration words, output latch and outside drive into sixteen line levels
 * and reports the ones that move. A store to a configuration word is decoded into per-pin
 * settings, while the other calls change masks or settings directly. Both ways end in refresh(),
 * which works the port out again through compute_level(), keeps the result and tells the observer,
 * then the listeners.
 */
#include "gpio_bank.h"

namespace sim {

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
    // Two bits a pin from the top: 0xA8 is 10 10 10 for pins 15, 14 and 13, the alternate
    // function; the pulls in 0x64 are 01 10 01, so up, down, up.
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
    // What lies outside the chip outlives its reset: the board's resistors and the lines that
    // devices drive.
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
    // MODE is the low two bits and CNF the upper two: 0x4 is a floating input, 0x8 an input with a
    // pull, 0xB a push-pull alternate function at speed 3.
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

// The order is the precedence: a push-pull output, an open-drain low or an alternate function
// hides what a device drives; then come the device, the chip's own pull and last the board's
// resistor.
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
    // The latch is read afresh because a store to it does not decode the pins again, so `pull` may
    // still hold the older direction.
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
  // Kept before anyone is told, so a listener that reads the port back sees the new level.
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

// Changes the decoded pins but not the register words; the next set_config_word() on the port
// decodes all sixteen pins from the words again.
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
  // Clearing first lets `set` win: latch 0x0003 with set 0x0001 and reset 0x0003 ends at 0x0001.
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

} // namespace sim
