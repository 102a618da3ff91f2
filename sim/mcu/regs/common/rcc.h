// Reset and clock control of both families: the clock control register (the same bits on
// the F1 and the F4), the system clock switch and the peripheral clock enables, mapped onto
// sim::ClockTree. Each family gives its own table (f1/rcc.cpp, f4/rcc.cpp) and decodes its
// own configuration register.
#pragma once

#include <span>

#include "sim/mcu/regs/block.h"

namespace sim::regs {

class Rcc final : public TableBlock<Rcc>
{
public:
  Rcc(Mcu &mcu, std::uint32_t base, std::span<const Reg<Rcc>> table);
  void reset() override;
  void sync() override; // a clock switch to a source that has become ready

  // CR: HSION [0], HSIRDY [1], HSITRIM [7:3], HSICAL [15:8], HSEON [16], HSERDY [17],
  // HSEBYP [18], CSSON [19], PLLON [24], PLLRDY [25] (F4 also PLLI2SON [26], PLLI2SRDY [27]).
  std::uint32_t cr(std::uint32_t stored) const;
  void set_cr(std::uint32_t now, std::uint32_t old, std::uint32_t written);
  Time cr_next() const;
  // CFGR: SW [1:0], SWS [3:2] and HPRE [7:4] on both; the rest per family.
  std::uint32_t cfgr(std::uint32_t stored) const;
  void set_f1_cfgr(std::uint32_t now, std::uint32_t old, std::uint32_t written);
  void set_f4_cfgr(std::uint32_t now, std::uint32_t old, std::uint32_t written);
  Time cfgr_next() const;
  void set_f4_pllcfgr(std::uint32_t now, std::uint32_t old, std::uint32_t written);
  // CSR: RMVF [24] clears the reset flags [31:25].
  template <std::uint32_t Offset> void remove_reset_flags(std::uint32_t, std::uint32_t, std::uint32_t written)
  {
    if (written & (1U << 24))
      word_at(Offset) &= ~0xFE000000U;
  }
  // Peripheral clock enable registers, held by the clock tree.
  template <std::uint32_t Offset> std::uint32_t enables(std::uint32_t) const;
  template <std::uint32_t Offset> void set_enables(std::uint32_t now, std::uint32_t, std::uint32_t);

private:
  bool hsi_in_use() const;
  bool hse_in_use() const;
  bool source_ready(int source) const;
  void set_dividers(std::uint32_t hpre, std::uint32_t ppre1, std::uint32_t ppre2);
  void request_switch(std::uint32_t sw);
  std::uint32_t enable_word(std::uint32_t offset) const;
  void set_enable_word(std::uint32_t offset, std::uint32_t value);

  Mcu &mcu_;
  int requested_source_ = 0;    // SW
  bool switch_pending_ = false; // the switch waits for its source to be ready
};

template <std::uint32_t Offset> std::uint32_t Rcc::enables(std::uint32_t) const
{
  return enable_word(Offset);
}

template <std::uint32_t Offset> void Rcc::set_enables(std::uint32_t now, std::uint32_t, std::uint32_t)
{
  set_enable_word(Offset, now);
}

} // namespace sim::regs
