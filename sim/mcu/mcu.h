// The simulated microcontroller: its parts (each in its own file) put together, and what
// ties them: the core clock's charge, resets, the pins' effect on the peripherals.
// Family-neutral; the family is a run-time setting.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock_period.h"
#include "sim/core/virtual_clock.h"
#include "sim/mcu/basic_timer.h"
#include "sim/mcu/clock_listeners.h"
#include "sim/mcu/clock_tree.h"
#include "sim/mcu/core_regs.h"
#include "sim/mcu/exti.h"
#include "sim/mcu/family.h"
#include "sim/mcu/flash_controller.h"
#include "sim/mcu/fsmc.h"
#include "sim/mcu/gpio_bank.h"
#include "sim/mcu/interrupt_lines.h"
#include "sim/mcu/systick.h"
#include "sim/mcu/usart.h"

namespace sim {

namespace regs {
class RegisterObserver;
}
class ClockRules;
class MasterBus;

// The whole microcontroller. Resets to its reset state; the board properties survive.
class Mcu final : private PinListener
{
public:
  Mcu(Family family, VirtualClock &clock);
  ~Mcu();
  Family family() const { return family_; }
  VirtualClock &clock() { return clock_; }
  void reset();

  // Virtual cost of `cycles` core cycles at the present core clock.
  void spend(std::uint32_t cycles) { clock_.advance(hclk_cycles_(cycles)); }
  // The core clock's domain: its cycles (instructions, bus cycles) charged without drift.
  CycleCharge &core_cycles() { return hclk_cycles_; }
  void clocks_changed(); // after any change of the clock tree
  // The manuals' limits on the clocks, against the clock tree and FLASH_ACR as they are now.
  void check_clock_rules();
  // What the firmware did outside those limits (sim/mcu/clock_rules.h).
  ClockRules &rules() { return *rules_; }
  const ClockRules &rules() const { return *rules_; }
  ClockListeners clock_listeners; // the register models that count a clock of their own
  void pins_changed();            // after any pin configuration
  // Is the transmit pin of USART `index` (1..3) on the port, as the remaps (F1) or the
  // alternate functions (F4) place it?
  bool usart_tx_connected(int index) const;
  // The clock a USART's divisor counts: PCLK2 for USART1, PCLK1 for the others.
  Rate usart_kernel(int index) const { return index == 1 ? rcc.pclk2() : rcc.pclk1(); }
  std::uint32_t usart_kernel_hz(int index) const { return usart_kernel(index).hz(); }
  // Bytes for the far end of USART `index`'s receive line to send.
  void serial_in(int index, std::string_view bytes);
  // A busy-wait that only a timed event can end; throws CoreHalted when none is pending.
  void idle(const char *who);

  ClockTree rcc;
  CoreRegs core;
  // Kept across resets: the flags the next system reset adds to RCC_CSR besides PINRSTF
  // (SFTRSTF, IWDGRSTF, WWDGRSTF, by their bit), and when the running independent watchdog
  // will reset the chip (kNever: not running; a system reset does not stop it). When the
  // window watchdog will (kNever: not active; a system reset stops it). Either ends any wait.
  std::uint32_t reset_flags = 0;
  Time iwdg_reset_at = kNever, wwdg_reset_at = kNever;
  Time watchdog_reset_at() const { return std::min(iwdg_reset_at, wwdg_reset_at); }
  BackupDomain backup;
  // PWR_CR.DBP: the backup domain takes writes.
  bool backup_writable() const { return (core.pwr[0] >> 8) & 1U; }
  SysTick systick;
  InterruptLines irq;    // the peripherals' requests to the NVIC
  FlashController flash; // the flash interface's erase and programming
  GpioBank gpio;
  Fsmc fsmc;
  BasicTimer tim6;
  Exti exti;                    // its pin lines' ports as AFIO (F1) or SYSCFG (F4) selects them
  std::array<Usart, 4> usart{}; // [1] USART1, [3] USART3
  std::uint32_t ticks = 0;      // the platform's millisecond count
  // Bytes out of a serial port, and of the core's trace port (ITM stimulus port 0) as
  // `kTracePort`.
  static constexpr int kTracePort = 0;
  std::function<void(int usart, std::uint8_t byte)> serial_out;
  // The system bus as the DMA controllers reach it (sim/mcu/master_bus.h); nullptr: none.
  MasterBus *master_bus = nullptr;

  // Sees the peripheral register writes of the platform calls ("RCC.APB2ENR", the value
  // written), in program order; kept across resets.
  regs::RegisterObserver *register_observer = nullptr;
  void register_written(std::string_view name, std::uint32_t value);

  // The port (0 = A) whose pin drives EXTI line 0..15.
  int exti_port(int line) const;

private:
  void on_pin(char port, int pin, bool level) override;
  Family family_;
  VirtualClock &clock_;
  CycleCharge hclk_cycles_;
  std::unique_ptr<ClockRules> rules_;
};

} // namespace sim
