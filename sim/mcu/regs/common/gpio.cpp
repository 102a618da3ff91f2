/*
 * Routes the register accesses of one I/O port to the pin bank in mcu_.gpio and runs the
 * configuration lock itself. set_lckr() steps through the key sequence and, once it completes,
 * fills locked_. From then on set_config_word() merges the old fields of those pins into each
 * configuration write, until reset() clears the lock.
 */
#include "gpio.h"

#include "sim/mcu/mcu.h"

namespace sim::regs {

GpioPort::GpioPort(Mcu &mcu, int port, std::uint32_t base, std::uint32_t clock_enable,
                   std::span<const Reg<GpioPort>> table)
    : TableBlock<GpioPort>(std::string("GPIO") + char('A' + port), base, 0x400, table), mcu_(mcu),
      port_(port), clock_enable_(clock_enable), lock_offset_(mcu.family() == Family::F1 ? 0x18 : 0x1C)
{
}

// pending_ can stay stale: with key_step_ at 0 it is not compared, and the next LCKR write
// replaces it.
void GpioPort::reset()
{
  reset_words();
  key_step_ = 0;
  locked_ = 0;
  lock_active_ = false;
}

bool GpioPort::clocked() const { return mcu_.rcc.enabled(clock_enable_); }

std::uint32_t GpioPort::config_word(int word) const { return mcu_.gpio.config_word(port_, word); }

void GpioPort::set_config_word(int word, std::uint32_t value, std::uint32_t old, int bits)
{
  // The fields of locked pins keep their value. A register covers 32 / bits pins, from
  // pin 0 (or pin 8 for the high configuration registers, CRH and AFRH).
  const int pins = 32 / bits;
  const bool high = mcu_.family() == Family::F1 ? word == GpioBank::kCrh : word == GpioBank::kAfrh;
  const int first = high ? 8 : 0;
  std::uint32_t keep = 0;
  // With 2 bits a pin, locked pin 5 gives keep = 3 << 10 = 0xC00, so bits 11:10 come from old and
  // the rest from value.
  for (int i = 0; i < pins; ++i)
    if ((locked_ >> (first + i)) & 1U)
      keep |= ((1U << bits) - 1U) << (i * bits);
  mcu_.gpio.set_config_word(port_, word, (value & ~keep) | (old & keep));
}

std::uint32_t GpioPort::idr(std::uint32_t) const
{
  std::uint32_t v = 0;
  for (int pin = 0; pin < 16; ++pin)
    v |= std::uint32_t(mcu_.gpio.read(port_, pin)) << pin;
  return v;
}

Time GpioPort::idr_next() const { return mcu_.clock().now(); }

std::uint32_t GpioPort::odr(std::uint32_t) const { return mcu_.gpio.output_latch(port_); }

void GpioPort::set_odr(std::uint32_t now, std::uint32_t, std::uint32_t)
{
  mcu_.gpio.set_output_latch(port_, std::uint16_t(now));
}

void GpioPort::set_bsrr(std::uint32_t, std::uint32_t, std::uint32_t written)
{
  mcu_.gpio.set_reset(port_, std::uint16_t(written), std::uint16_t(written >> 16));
}

void GpioPort::set_brr(std::uint32_t, std::uint32_t, std::uint32_t written)
{
  mcu_.gpio.set_reset(port_, 0, std::uint16_t(written));
}

std::uint32_t GpioPort::lckr(std::uint32_t stored) const
{
  return lock_active_ ? (locked_ | (1U << 16)) : (stored & 0xFFFFU); // LCKK: the lock's state
}

void GpioPort::set_lckr(std::uint32_t, std::uint32_t, std::uint32_t written)
{
  // The lock word goes back into storage, so a late write changes neither the pins nor LCKK.
  if (lock_active_) {
    word_at(lock_offset_) = locked_ | (1U << 16);
    return;
  }
  const bool key = (written >> 16) & 1U;
  static constexpr bool kSequence[3] = {true, false, true};
  const std::uint32_t pins = written & 0xFFFFU;
  if (key_step_ > 0 && pins != pending_)
    key_step_ = 0; // the pins must stay the same through the sequence
  if (key == kSequence[key_step_]) {
    pending_ = pins;
    if (++key_step_ == 3) {
      lock_active_ = true;
      locked_ = std::uint16_t(pins);
      key_step_ = 0;
    }
  } else {
    // A wrong key bit of 1 can itself open a new sequence, so it counts as step one; a 0 cannot.
    key_step_ = key ? 1 : 0;
    pending_ = pins;
  }
}

} // namespace sim::regs
