// A general-purpose I/O port of either family: the input, output and set/reset registers
// (alike on both) and the lock, over the pins of sim::GpioBank. The configuration
// registers are the family's own (F1 CRL/CRH, F4 MODER, OTYPER, OSPEEDR, PUPDR, AFRL,
// AFRH): the bank holds and decodes them; each family gives its table (f1/gpio.cpp,
// f4/gpio.cpp).
#pragma once

#include <span>

#include "sim/mcu/regs/block.h"

namespace sim::regs {

class GpioPort final : public TableBlock<GpioPort>
{
public:
  GpioPort(Mcu &mcu, int port, std::uint32_t base, std::uint32_t clock_enable,
           std::span<const Reg<GpioPort>> table);
  void reset() override;
  bool clocked() const override;

  // A configuration register, `Bits` bits a pin.
  template <int Word> std::uint32_t config(std::uint32_t) const { return config_word(Word); }
  template <int Word, int Bits> void set_config(std::uint32_t now, std::uint32_t old, std::uint32_t)
  {
    set_config_word(Word, now, old, Bits);
  }
  std::uint32_t idr(std::uint32_t) const;
  Time idr_next() const; // the outside drives the lines: not known
  std::uint32_t odr(std::uint32_t) const;
  void set_odr(std::uint32_t now, std::uint32_t, std::uint32_t);
  void set_bsrr(std::uint32_t, std::uint32_t, std::uint32_t written);
  void set_brr(std::uint32_t, std::uint32_t, std::uint32_t written);
  // LCKR: LCK [15:0], LCKK [16]; the key sequence 1, 0, 1 on LCKK locks the LCK pins'
  // configuration until the next reset.
  std::uint32_t lckr(std::uint32_t stored) const;
  void set_lckr(std::uint32_t now, std::uint32_t old, std::uint32_t written);

private:
  std::uint32_t config_word(int word) const;
  void set_config_word(int word, std::uint32_t value, std::uint32_t old, int bits);

  Mcu &mcu_;
  int port_;
  std::uint32_t clock_enable_;
  std::uint32_t lock_offset_;
  int key_step_ = 0;
  std::uint32_t pending_ = 0; // the pins of the key sequence so far
  std::uint16_t locked_ = 0;  // pins whose configuration is locked
  bool lock_active_ = false;
};

} // namespace sim::regs
