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
  void power_on() override;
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
  // CSR: LSION [0], LSIRDY [1]; RMVF [24] clears the reset flags [31:25], which only a
  // power-on resets; a system reset adds PINRSTF and its cause's flag.
  std::uint32_t csr(std::uint32_t stored) const;
  void set_csr(std::uint32_t now, std::uint32_t old, std::uint32_t written);
  Time csr_next() const;
  // BDCR, in the backup domain: LSEON [0], LSERDY [1], LSEBYP [2], RTCSEL [9:8] (once set,
  // until a backup-domain reset), RTCEN [15], BDRST [16]; written only with PWR's DBP.
  std::uint32_t bdcr(std::uint32_t stored) const;
  void set_bdcr(std::uint32_t now, std::uint32_t old, std::uint32_t written);
  Time bdcr_next() const;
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
  std::uint32_t csr_offset_, bdcr_offset_;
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
