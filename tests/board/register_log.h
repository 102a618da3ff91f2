// The peripheral register writes of the platform calls, in order, as the simulated
// microcontroller reports them, for tests of the start-up order at register level.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "hal.h"
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/register_space.h"

namespace test {

struct RegisterWrite
{
  sim::Time t;
  std::string name; // "RCC.APB2ENR"
  std::uint32_t value;
};

// Attached to a microcontroller for its lifetime (the pointer is cleared on destruction).
class RegisterLog final : private sim::regs::RegisterObserver
{
public:
  explicit RegisterLog(sim::Mcu &mcu) : mcu_(mcu) { mcu_.register_observer = this; }
  ~RegisterLog() { mcu_.register_observer = nullptr; }
  RegisterLog(const RegisterLog &) = delete;
  RegisterLog &operator=(const RegisterLog &) = delete;

  const std::vector<RegisterWrite> &writes() const { return writes_; }
  void clear() { writes_.clear(); }

  // The writes of one peripheral's registers ("RCC.", "USART3."), as "NAME=0x........".
  std::vector<std::string> of(std::string_view prefix) const
  {
    std::vector<std::string> out;
    for (const RegisterWrite &w : writes_)
      if (w.name.compare(0, prefix.size(), prefix) == 0)
        out.push_back(text(w.name, w.value));
    return out;
  }
  // Index of the first write to `name`, or the number of writes.
  std::size_t first(std::string_view name) const
  {
    std::size_t i = 0;
    while (i < writes_.size() && writes_[i].name != name)
      ++i;
    return i;
  }
  bool wrote(std::string_view name) const { return first(name) < writes_.size(); }

  static std::string text(std::string_view name, std::uint32_t value)
  {
    char hex[16];
    std::snprintf(hex, sizeof hex, "=0x%08x", unsigned(value));
    return std::string(name) + hex;
  }

private:
  void on_register(sim::Time t, bool write, std::string_view name, std::uint32_t value) override
  {
    if (write)
      writes_.push_back({t, std::string(name), value});
  }

  sim::Mcu &mcu_;
  std::vector<RegisterWrite> writes_;
};

// The clock-enable writes a sequence of RCC_EN_... codes makes, each the register's whole
// new value (the enables are read-modify-write stores), from the state of `rcc` now.
class EnableWrites
{
public:
  EnableWrites(const sim::ClockTree &rcc, bool f1) : rcc_(rcc), f1_(f1) {}
  EnableWrites &on(std::uint32_t code)
  {
    const std::uint32_t offset = RCC_EN_OFFSET(code);
    auto [it, fresh] = regs_.try_emplace(offset, 0U);
    if (fresh)
      it->second = rcc_.enable_regs.at(offset / 4);
    std::uint32_t &reg = it->second;
    reg |= 1U << RCC_EN_BIT(code);
    list_.push_back(RegisterLog::text(name(RCC_EN_OFFSET(code)), reg));
    return *this;
  }
  const std::vector<std::string> &list() const { return list_; }

private:
  std::string name(std::uint32_t offset) const
  {
    static const std::map<std::uint32_t, std::string> f1 = {
        {0x14, "RCC.AHBENR"}, {0x18, "RCC.APB2ENR"}, {0x1C, "RCC.APB1ENR"}};
    static const std::map<std::uint32_t, std::string> f4 = {
        {0x30, "RCC.AHB1ENR"}, {0x38, "RCC.AHB3ENR"}, {0x40, "RCC.APB1ENR"}, {0x44, "RCC.APB2ENR"}};
    return (f1_ ? f1 : f4).at(offset);
  }
  sim::ClockTree rcc_;
  bool f1_;
  std::map<std::uint32_t, std::uint32_t> regs_;
  std::vector<std::string> list_;
};

} // namespace test
