// Host implementation of the platform API: each call acts on the simulated microcontroller
// and charges its virtual time. Built once per family (PLATFORM_F1 / PLATFORM_F4), as the
// set-up records differ.
#include "hal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_binding.h"
#include "host_setup_faults.h"
#include "sim/mcu/mcu.h"
#include "sim/mcu/clock_rules.h"
#include "regs_calc.h"
#include "sim/core/run_control.h"

extern "C" {
void SysTick_Handler(void);
void HardFault_Handler(void);
}

// The position in each array equals the stored index, so a port or USART number can be read back
// from the instance pointer. Other calls compare the pointer itself, as the TIM6 checks do.
const struct GPIO_TypeDef host_gpio_port[8] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}};
const struct TIM_TypeDef host_tim6 = {6};
// Entries 0 and 2 pad the array so that the index matches the USART number; HAL_UART_Init accepts
// 1 and 3 and refuses the others.
const struct USART_TypeDef host_usart[4] = {{0}, {1}, {2}, {3}};
const struct FSMC_NORSRAM_TypeDef host_fsmc_norsram = {0};
const struct FSMC_NORSRAM_EXTENDED_TypeDef host_fsmc_norsram_ext = {0};

// Follows g_mcu: bind sets both together. While it is null, an inline HostBusWord store falls back
// to host_fsmc_store, which ends in mcu() and its abort.
sim::Fsmc *host_bus = nullptr;

namespace host {
using sim::Time;
namespace {

sim::Mcu *g_mcu = nullptr;

// Gives the attached board to the platform calls. With none attached it ends the program, so
// callers use the reference without a check of their own.
sim::Mcu &mcu()
{
  if (g_mcu == nullptr) {
    std::fputs("paneldemo host platform: the firmware made a platform call with no simulated "
               "board attached\n",
               stderr);
    std::abort();
  }
  return *g_mcu;
}

constexpr bool kF1 =
#if defined(PLATFORM_F1)
    true;
#else
    false;
#endif

// Virtual cost of the platform calls, in core cycles: a few loads and stores each.
constexpr std::uint32_t kCallCycles = 12;
constexpr std::uint32_t kPinCycles = 8;
// Charged before the counter is sampled, so the value a read returns already includes the cost of
// the read.
constexpr std::uint32_t kCounterReadCycles = 6;
// The firmware's own work around each bus access, as measured from the chip image.
constexpr sim::BusWorkTable kBusWork =
#if defined(PLATFORM_F1)
#include "bus_work_f103.inc"
#else
#include "bus_work_f407.inc"
#endif
    ;

// The most flash wait states the family has.
constexpr std::uint32_t kFlashLatencyMax = kF1 ? FLASH_LATENCY_2 : FLASH_LATENCY_5;

// The clock-enable register at `offset` of the reset and clock controller, by its name.
const char *rcc_enable_register(std::uint32_t offset)
{
  // One table serves both families because their offsets do not overlap: 0x14 to 0x1C on the F1,
  // 0x30 to 0x44 on the F4.
  static constexpr struct
  {
    std::uint32_t offset;
    const char *name;
  } kRegs[] = {{0x14, "RCC.AHBENR"},  {0x18, "RCC.APB2ENR"}, {0x1C, "RCC.APB1ENR"}, // F1
               {0x30, "RCC.AHB1ENR"}, {0x34, "RCC.AHB2ENR"}, {0x38, "RCC.AHB3ENR"}, // F4
               {0x40, "RCC.APB1ENR"}, {0x44, "RCC.APB2ENR"}};
  for (const auto &r : kRegs)
    if (r.offset == offset)
      return r.name;
  return "RCC.?ENR";
}

// Port A is 0. Port D (3) is bit 5 of the register at 0x18 on the F1 and bit 3 of the register at
// 0x30 on the F4.
std::uint32_t port_clock_code(int port) { return kF1 ? RCC_EN(0x18U, 2U + port) : RCC_EN(0x30U, port); }

// Is the peripheral's clock on for an access to its register `reg`? An access while it is
// off is lost, as on the chip, and noted among the rules broken.
bool clocked_for(std::uint32_t code, const std::string &reg, bool write)
{
  // The result only reports the state of the clock; the caller has to drop the access itself when
  // it is false.
  sim::Mcu &m = mcu();
  if (m.rcc.enabled(code))
    return true;
  m.rules().unclocked_access(reg, write, m.clock().now());
  return false;
}

bool port_clocked(int port, const char *reg, bool write)
{
  // Port 3 with "BSRR" is reported as "GPIOD.BSRR".
  return clocked_for(port_clock_code(port), std::string("GPIO") + char('A' + port) + "." + reg, write);
}

// Waits until `target` (kNever: a flag that never comes) with the tick-based time-out of
// the platform; a time-out of HAL_MAX_DELAY never expires.
HAL_StatusTypeDef wait_until(Time target, std::uint32_t tickstart, std::uint32_t timeout, const char *who)
{
  sim::Mcu &m = mcu();
  // A target that has already passed returns HAL_OK without a look at the time-out, even when the
  // time-out is 0.
  while (m.clock().now() < target) {
    // The unsigned difference stays right when the tick counter wraps: a start of 0xFFFFFFFF and a
    // tick of 1 give 2. The comparison is strict, so a time-out of 2 expires once 3 ticks have
    // been counted.
    if (timeout != HAL_MAX_DELAY && (HAL_GetTick() - tickstart) > timeout)
      return HAL_TIMEOUT;
    // Time moves to the earlier of the target and the next due event, not straight to the target,
    // so that ticks falling in between are counted and the time-out can be tested after each step.
    const Time next = std::min(target, m.clock().next_due());
    // Either no event is left to wait for, or the flag never comes and no tick runs to expire the
    // time-out. The loop could not end by itself, so the core is reported as halted.
    if (next == sim::kNever || (!m.systick.running() && target == sim::kNever))
      throw sim::CoreHalted(who, m.core.masked());
    m.clock().wait_to(next);
  }
  return HAL_OK;
}

std::uint32_t ahb_divisor(std::uint32_t hpre)
{
  // Bit 7 clear means no division. The table has no 32: code 0xB0 gives 16 and the next one, 0xC0,
  // gives 64.
  if ((hpre & 0x80U) == 0)
    return 1;
  static constexpr std::uint32_t kDiv[8] = {2, 4, 8, 16, 64, 128, 256, 512};
  return kDiv[(hpre >> 4) & 7U];
}

// The code has three bits, with bit 2 switching the divider on: 4 gives 2, 5 gives 4 and 7 gives
// 16; 0 to 3 give 1.
std::uint32_t apb_divisor(std::uint32_t ppre) { return (ppre & 4U) ? 2U << (ppre & 3U) : 1U; }

// Starts the 1 ms tick from SystemCoreClock, so that variable must be up to date before the call.
// At 168 MHz the reload is 167999. A reload of 0 means the 24-bit counter cannot hold the period,
// and the running tick is then left as it was.
HAL_StatusTypeDef init_tick(std::uint32_t priority)
{
  sim::Mcu &m = mcu();
  const std::uint32_t reload = systick_reload_value(SystemCoreClock, 1000U);
  if (reload == 0)
    return HAL_ERROR;
  // The counter runs on the real core clock, whatever the firmware believes it to be.
  m.systick.start(reload, m.rcc.hclk());
  m.core.systick_priority = std::uint8_t(priority);
  return HAL_OK;
}

} // namespace

sim::Family linked_family() { return kF1 ? sim::Family::F1 : sim::Family::F4; }

void bind(sim::Mcu *m)
{
  // The firmware's globals exist once in the program: so does the board that runs them.
  if (m != nullptr && g_mcu != nullptr && g_mcu != m)
    throw std::logic_error("only one simulated board can run the linked firmware at a time");
  // g_mcu and host_bus must change together: platform calls go through the first and inline pixel
  // stores through the second.
  g_mcu = m;
  host_bus = m != nullptr ? &m->fsmc : nullptr;
  clear_setup_failures();
  if (m != nullptr) {
    // The simulated tick interrupt and bus fault enter the handlers of the linked firmware. They
    // are installed on attaching, before any firmware code runs on this board through these calls.
    m->systick.handler = [] { SysTick_Handler(); };
    m->fsmc.bus_fault = [] { HardFault_Handler(); };
    m->fsmc.set_work(kBusWork);
  }
}

} // namespace host

using host::mcu;
using sim::Time;

// ---- core -------------------------------------------------------------------------------

extern "C" {

HAL_StatusTypeDef HAL_Init(void)
{
  sim::Mcu &m = mcu();
  m.spend(host::kCallCycles);
  m.rcc.prefetch = true;
  if (!host::kF1)
    m.rcc.icache = m.rcc.dcache = true;
  HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
  // A tick that cannot be started ends the set-up here, and HAL_MspInit is then not called.
  if (host::init_tick(TICK_INT_PRIORITY) != HAL_OK)
    return HAL_ERROR;
  HAL_MspInit();
  return HAL_OK;
}

// Nothing else here advances the tick count, so HAL_Delay and the tick-based time-outs depend on
// the firmware's SysTick_Handler calling this.
void HAL_IncTick(void) { mcu().ticks += 1; }

uint32_t HAL_GetTick(void)
{
  sim::Mcu &m = mcu();
  // The charge also moves virtual time forward in loops that do nothing but poll the tick.
  m.spend(4);
  return m.ticks;
}

void HAL_Delay(uint32_t Delay)
{
  sim::Mcu &m = mcu();
  const uint32_t tickstart = HAL_GetTick();
  uint32_t wait = Delay;
  // The present tick may be almost over, so one more is added: a delay of 5 waits for 6 tick
  // changes and thus lasts at least 5 full periods. HAL_MAX_DELAY is left alone because adding 1
  // would wrap it to 0 and end the wait at once.
  if (wait < HAL_MAX_DELAY)
    wait += 1U;
  while ((HAL_GetTick() - tickstart) < wait) {
    // With the tick stopped or its interrupt masked the count would stay put and the loop would
    // spin for ever, so the run ends with an exception that names the place.
    if (!m.systick.running() || m.core.masked())
      throw sim::CoreHalted("HAL_Delay (the tick cannot advance)", m.core.masked());
    m.idle("HAL_Delay");
  }
}

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup) { mcu().core.priority_group = PriorityGroup & 7U; }

uint32_t HAL_NVIC_GetPriorityGrouping(void) { return mcu().core.priority_group; }

void __disable_irq(void) { mcu().core.primask = true; }

void __enable_irq(void)
{
  sim::Mcu &m = mcu();
  // The mask is cleared before the SysTick model is told, so that the model sees the new state
  // when it reacts.
  m.core.primask = false;
  m.systick.unmasked();
}

uint32_t __get_PRIMASK(void) { return mcu().core.primask ? 1U : 0U; }

void __set_FAULTMASK(uint32_t faultMask)
{
  sim::Mcu &m = mcu();
  m.core.faultmask = (faultMask & 1U) != 0;
  // Called whether the bit was set or cleared, and after the flag has its new value.
  m.systick.unmasked();
}

uint32_t __get_FAULTMASK(void) { return mcu().core.faultmask ? 1U : 0U; }

void __NOP(void) { mcu().spend(1); }

void NVIC_SystemReset(void)
{
  mcu().spend(host::kCallCycles);
  // The exception unwinds the firmware's frames to whoever entered Reset_Handler, which is how a
  // call that may not return leaves the firmware.
  throw sim::SystemResetRequest{};
}

void platform_park(const char *where)
{
  sim::Mcu &m = mcu();
  // Stands in for an endless loop of the firmware: virtual time stops here, and the exception
  // carries the place and whether interrupts were masked.
  throw sim::CoreHalted(where ? where : "an endless loop", m.core.masked());
}

SCB_Type *host_scb(void)
{
  static_assert(sizeof(SCB_Type) == sizeof(sim::CoreRegs::scb), "system control block layout");
  // The firmware's SCB accesses land directly in the core model's storage. They charge no time and
  // call no hook here; the assertion above checks the size of the layout, not the order of its
  // fields.
  return reinterpret_cast<SCB_Type *>(mcu().core.scb.data());
}

#if defined(PLATFORM_F1)
AFIO_TypeDef *host_afio(void)
{
  static_assert(sizeof(AFIO_TypeDef) == sizeof(sim::CoreRegs::afio), "AFIO layout");
  // A direct view of the core model's storage, like host_scb.
  return reinterpret_cast<AFIO_TypeDef *>(mcu().core.afio.data());
}
#else
PWR_TypeDef *host_pwr(void)
{
  static_assert(sizeof(PWR_TypeDef) == sizeof(sim::CoreRegs::pwr), "PWR layout");
  // A direct view of the core model's storage, like host_scb.
  return reinterpret_cast<PWR_TypeDef *>(mcu().core.pwr.data());
}
#endif

// ---- clocks -----------------------------------------------------------------------------

void host_rcc_enable(uint32_t enable_code)
{
  sim::Mcu &m = mcu();
  m.spend(4);
  m.rcc.enable(enable_code);
  const std::uint32_t offset = RCC_EN_OFFSET(enable_code);
  // The registers are kept by word, so offset 0x40 is element 16. The whole register is reported
  // after the enable, hence with the new bit in it.
  if (offset / 4 < m.rcc.enable_regs.size())
    m.register_written(host::rcc_enable_register(offset), m.rcc.enable_regs[offset / 4]);
  m.pins_changed();
}

// Handles the HSE first, then the HSI, then the PLL, so that an oscillator switched on in the same
// call can already feed the PLL. An early return leaves the steps before it in effect.
HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef *osc)
{
  sim::Mcu &m = mcu();
  sim::ClockTree &rcc = m.rcc;
  m.spend(host::kCallCycles);
  if (osc == nullptr)
    return HAL_ERROR;
  if (osc->OscillatorType & (RCC_OSCILLATORTYPE_LSE | RCC_OSCILLATORTYPE_LSI))
    return HAL_ERROR; // the low-speed oscillators are not provided
  if (osc->OscillatorType & RCC_OSCILLATORTYPE_HSE) {
    // Source codes are 0 for HSI, 1 for HSE and 2 for the PLL. An HSE that feeds the core directly
    // or through the PLL may not be switched off; a request to keep it on is accepted and changes
    // nothing.
    const bool hse_feeds_core = rcc.sysclk_source == 1 || (rcc.sysclk_source == 2 && rcc.pll_from_hse);
    if (hse_feeds_core && osc->HSEState == RCC_HSE_OFF)
      return HAL_ERROR;
    if (!hse_feeds_core) {
      rcc.hse_on = osc->HSEState != RCC_HSE_OFF;
#if defined(PLATFORM_F1)
      if (rcc.hse_on)
        rcc.hse_prediv2 = osc->HSEPredivValue == RCC_HSE_PREDIV_DIV2;
#endif
      rcc.hse_ready_at = rcc.hse_on ? m.clock().now() + sim::ClockTree::kCrystalStartup : sim::kNever;
      const uint32_t tickstart = HAL_GetTick();
      // With the bypass, nothing drives the input: the boards carry a crystal.
      const bool bypass = osc->HSEState == RCC_HSE_BYPASS;
      if (bypass)
        rcc.hse_ready_at = sim::kNever;
      // A crystal that does not work, or the bypass, turns the target into kNever, so the wait
      // below runs into HSE_STARTUP_TIMEOUT and the firmware sees HAL_TIMEOUT.
      const Time ready = rcc.hse_on && rcc.crystal_works && !bypass ? rcc.hse_ready_at : sim::kNever;
      if (rcc.hse_on &&
          host::wait_until(ready, tickstart, HSE_STARTUP_TIMEOUT, "HAL_RCC_OscConfig") != HAL_OK)
        return HAL_TIMEOUT;
    }
  }
  if (osc->OscillatorType & RCC_OSCILLATORTYPE_HSI) {
    // The core cannot lose the clock it is running on.
    if (rcc.sysclk_source == 0 && osc->HSIState == RCC_HSI_OFF)
      return HAL_ERROR;
    rcc.hsi_on = osc->HSIState != RCC_HSI_OFF;
  }
  if (osc->PLL.PLLState != RCC_PLL_NONE) {
    if (rcc.sysclk_source == 2)
      return HAL_ERROR; // the PLL feeds the core: it cannot be reconfigured
    // The PLL goes off before its new settings are looked at, so a refused or timed-out
    // configuration does not leave the old PLL running as if nothing had happened.
    rcc.pll_on = false;
    rcc.pll_ready_at = sim::kNever;
    if (osc->PLL.PLLState == RCC_PLL_ON) {
#if defined(PLATFORM_F1)
      rcc.pll_from_hse = osc->PLL.PLLSource == RCC_PLLSOURCE_HSE;
      // The code sits in bits 21:18 and means the factor minus 2: code 7 multiplies by 9. Code 15
      // would give 17 and is limited to 16.
      rcc.pll_mul = ((osc->PLL.PLLMUL >> 18) & 0xFU) + 2U;
      if (rcc.pll_mul > 16)
        rcc.pll_mul = 16;
#else
      // The same ranges as chip_rcc_set_pll checks, so a record that the chip refuses is refused
      // here too. P must be even: 2, 4, 6 or 8.
      if (osc->PLL.PLLM < 2 || osc->PLL.PLLM > 63 || osc->PLL.PLLN < 50 || osc->PLL.PLLN > 432 ||
          osc->PLL.PLLQ < 2 || osc->PLL.PLLQ > 15 || (osc->PLL.PLLP & 1U) || osc->PLL.PLLP < 2 ||
          osc->PLL.PLLP > 8)
        return HAL_ERROR;
      rcc.pll_from_hse = osc->PLL.PLLSource == RCC_PLLSOURCE_HSE;
      rcc.pllm = osc->PLL.PLLM;
      rcc.plln = osc->PLL.PLLN;
      rcc.pllp = osc->PLL.PLLP;
      rcc.pllq = osc->PLL.PLLQ;
#endif
      rcc.pll_on = true;
      const Time now = m.clock().now();
      rcc.pll_ready_at = now + sim::ClockTree::kPllLock;
      // If the chosen input is not ready now, the lock never comes, and the call ends with
      // HAL_TIMEOUT after PLL_LOCK_TIMEOUT.
      const Time lock = rcc.source_ready(rcc.pll_from_hse, now) ? rcc.pll_ready_at : sim::kNever;
      const uint32_t tickstart = HAL_GetTick();
      if (host::wait_until(lock, tickstart, PLL_LOCK_TIMEOUT, "HAL_RCC_OscConfig") != HAL_OK)
        return HAL_TIMEOUT;
    }
  }
  return HAL_OK;
}

HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef *clk, uint32_t FLatency)
{
  sim::Mcu &m = mcu();
  sim::ClockTree &rcc = m.rcc;
  m.spend(host::kCallCycles);
  if (clk == nullptr || FLatency > host::kFlashLatencyMax)
    return HAL_ERROR;
  // More wait states are set before the clock rises and fewer only after it has changed, further
  // down. Going from 0 to 5 takes effect here, going from 5 to 0 after the switch, so the flash is
  // not run too fast in between.
  if (FLatency > rcc.flash_latency)
    rcc.flash_latency = FLatency;
  if (clk->ClockType & RCC_CLOCKTYPE_HCLK) {
    // Both APB buses at their slowest while HCLK changes; a switch that fails leaves them so.
    if (clk->ClockType & RCC_CLOCKTYPE_PCLK1)
      rcc.apb1_div = 16;
    if (clk->ClockType & RCC_CLOCKTYPE_PCLK2)
      rcc.apb2_div = 16;
    rcc.ahb_div = host::ahb_divisor(clk->AHBCLKDivider);
  }
  if (clk->ClockType & RCC_CLOCKTYPE_SYSCLK) {
    const Time now = m.clock().now();
    const int source = int(clk->SYSCLKSource);
    // The switch needs a source that is already running; this call does not start or wait for one.
    const bool ready = source == 2 ? rcc.pll_ready(now) : source == 1 ? rcc.hse_ready(now) : rcc.hsi_on;
    if (!ready) {
      // The bus dividers may have changed above even though the switch is refused, so their users
      // are told before the error return.
      m.clocks_changed();
      return HAL_ERROR;
    }
    rcc.sysclk_source = source;
  }
  if (FLatency < rcc.flash_latency)
    rcc.flash_latency = FLatency;
  if (clk->ClockType & RCC_CLOCKTYPE_PCLK1)
    rcc.apb1_div = host::apb_divisor(clk->APB1CLKDivider);
  if (clk->ClockType & RCC_CLOCKTYPE_PCLK2)
    rcc.apb2_div = host::apb_divisor(clk->APB2CLKDivider);
  m.clocks_changed();
  // SystemCoreClock must be renewed before init_tick, which computes the reload from it; otherwise
  // the tick would keep the period of the old clock. With 168 MHz and an AHB divider of 2 it
  // becomes 84 MHz and the reload 83999.
  SystemCoreClock = HAL_RCC_GetSysClockFreq() / rcc.ahb_div;
  return host::init_tick(TICK_INT_PRIORITY);
}

uint32_t HAL_RCC_GetSysClockFreq(void) { return mcu().rcc.sysclk_hz(); }
// HCLK and both PCLK values follow from SystemCoreClock, which is what the firmware believes,
// while HAL_RCC_GetSysClockFreq asks the simulated clock tree. They can differ if the firmware
// sets the variable itself.
uint32_t HAL_RCC_GetHCLKFreq(void) { return SystemCoreClock; }
uint32_t HAL_RCC_GetPCLK1Freq(void) { return SystemCoreClock / mcu().rcc.apb1_div; }
uint32_t HAL_RCC_GetPCLK2Freq(void) { return SystemCoreClock / mcu().rcc.apb2_div; }

// ---- pins -------------------------------------------------------------------------------

void HAL_GPIO_Init(GPIO_TypeDef *GPIOx, GPIO_InitTypeDef *init)
{
  sim::Mcu &m = mcu();
  const int port = GPIOx->index;
  // The cost grows with the number of pins: three pins take 12 + 4 x 3 = 24 cycles.
  m.spend(host::kCallCycles + 4 * uint32_t(__builtin_popcount(init->Pin & 0xFFFFU)));
  if (!host::port_clocked(port, host::kF1 ? "CRL" : "MODER", true))
    return; // an unclocked port ignores its configuration writes
  // The configuration words the chip platform computes, stored in its order.
  sim::GpioBank &g = m.gpio;
#if defined(PLATFORM_F1)
  const gpio_f1_words w = gpio_f1_config(g.config_word(port, g.kCrl), g.config_word(port, g.kCrh), init);
  // The low half of the word sets outputs and the high half resets them. A pull-up on pin 3 is
  // 0x00000008; a pull-down is 0x00080000, which the shift turns into a reset mask of 0x0008.
  if (w.bsrr != 0U) // the pull first, so that an input never floats between the two writes
    g.set_reset(port, std::uint16_t(w.bsrr), std::uint16_t(w.bsrr >> 16));
  g.set_config_word(port, g.kCrl, w.crl);
  g.set_config_word(port, g.kCrh, w.crh);
#else
  gpio_f4_words w = {g.config_word(port, g.kModer),
                     g.config_word(port, g.kOtyper),
                     g.config_word(port, g.kOspeedr),
                     g.config_word(port, g.kPupdr),
                     {g.config_word(port, g.kAfrl), g.config_word(port, g.kAfrh)}};
  // Starts from the port's present words, so pins that are not in init->Pin keep their
  // configuration.
  w = gpio_f4_config(w, init);
  // Function, type, speed and pull before the mode, so that a pin changes its kind last.
  g.set_config_word(port, g.kAfrl, w.afr[0]);
  g.set_config_word(port, g.kAfrh, w.afr[1]);
  g.set_config_word(port, g.kOtyper, w.otyper);
  g.set_config_word(port, g.kOspeedr, w.ospeedr);
  g.set_config_word(port, g.kPupdr, w.pupdr);
  g.set_config_word(port, g.kModer, w.moder);
#endif
  m.pins_changed();
}

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin)
{
  sim::Mcu &m = mcu();
  m.spend(host::kPinCycles);
  const int port = GPIOx->index;
  // With the clock off the pins read low, whatever level is on them.
  if (!host::port_clocked(port, "IDR", false))
    return GPIO_PIN_RESET;
  // The input register against the mask: set when any of its pins is high.
  for (int pin = 0; pin < 16; ++pin)
    if (((GPIO_Pin >> pin) & 1U) && m.gpio.read(port, pin))
      return GPIO_PIN_SET;
  return GPIO_PIN_RESET;
}

void HAL_GPIO_WritePin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState)
{
  sim::Mcu &m = mcu();
  m.spend(host::kPinCycles);
  const int port = GPIOx->index;
  if (host::port_clocked(port, "BSRR", true))
    m.gpio.write(port, GPIO_Pin, PinState != GPIO_PIN_RESET);
}

void HAL_GPIO_TogglePin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin)
{
  sim::Mcu &m = mcu();
  m.spend(host::kPinCycles);
  const int port = GPIOx->index;
  if (!host::port_clocked(port, "ODR", false))
    return;
  // Works from the output latch, not the pin levels. With a latch of 0x0005 and a mask of 0x0003,
  // bit 1 is set and bit 0 reset, giving 0x0006; pins outside the mask appear in neither half.
  const std::uint16_t odr = m.gpio.output_latch(port);
  m.gpio.set_reset(port, std::uint16_t(GPIO_Pin & ~odr), std::uint16_t(GPIO_Pin & odr)); // one BSRR store
}

// ---- external-memory bus ----------------------------------------------------------------

HAL_StatusTypeDef HAL_SRAM_Init(SRAM_HandleTypeDef *hsram, FSMC_NORSRAM_TimingTypeDef *Timing,
                                FSMC_NORSRAM_TimingTypeDef *ExtTiming)
{
  sim::Mcu &m = mcu();
  m.spend(host::kCallCycles);
  if (hsram == nullptr || Timing == nullptr || hsram->Instance == nullptr ||
      host::setup_call_fails(host::SetupCall::SramInit))
    return HAL_ERROR;
  const uint32_t bank = hsram->Init.NSBank;
  // The bank codes are even numbers up to FSMC_NORSRAM_BANK4, so an odd value names no region.
  if (bank > FSMC_NORSRAM_BANK4 || (bank & 1U) != 0U)
    return HAL_ERROR;
  // The firmware's HAL_SRAM_MspInit runs on the first initialisation only, and before the
  // registers are written, so that it can switch on the clock and pins they need. A handle in any
  // other state skips it.
  if (hsram->State == HAL_SRAM_STATE_RESET) {
    hsram->Lock = HAL_UNLOCKED;
    HAL_SRAM_MspInit(hsram);
  }
  if (bank != FSMC_NORSRAM_BANK4) { // nothing is wired to the other regions
    hsram->State = HAL_SRAM_STATE_READY;
    return HAL_OK;
  }
  // The write timing needs the mode, the timing record and the extended block together; if one is
  // missing, reads and writes are not given separate timings.
  const bool extended = hsram->Init.ExtendedMode == FSMC_EXTENDED_MODE_ENABLE && ExtTiming != nullptr &&
                        hsram->Extended != nullptr;
  // Merged over the present words as the chip platform writes them: reserved bits keep
  // their values.
  const uint32_t bcr = fsmc_bcr_merge(m.fsmc.bcr(), &hsram->Init) | FSMC_BCR_MBKEN;
  const uint32_t btr = fsmc_btr_word(Timing);
  // Without the extended block the write timing register is left as it is.
  const uint32_t bwtr = hsram->Extended == nullptr ? m.fsmc.bwtr()
                        : extended                 ? fsmc_bwtr_merge(m.fsmc.bwtr(), ExtTiming)
                                                   : 0x0FFFFFFFU;
  m.register_written("FSMC.BTR4", btr);
  m.register_written("FSMC.BWTR4", bwtr);
  m.register_written("FSMC.BCR4", bcr);
  // The words were reported above whether or not the clock is on; they take effect only if it is.
  // The handle still becomes ready, as the registers are not read back.
  if (host::clocked_for(RCC_EN_FSMC, "FSMC.BCR4", true))
    m.fsmc.configure(bcr, btr, bwtr);
  m.pins_changed();
  hsram->State = HAL_SRAM_STATE_READY;
  return HAL_OK;
}

// The checked path for stores: inline stores come here when no board is attached, and mcu() then
// stops the program.
void host_fsmc_store(uint16_t tag, uint16_t value) { mcu().fsmc.store(tag, value); }

uint16_t host_fsmc_load(uint16_t tag) { return mcu().fsmc.load(tag); }

// ---- TIM6 -------------------------------------------------------------------------------

static bool tim6_clocked(const char *reg = "CR1", bool write = true)
{
  // The default arguments describe a write to CR1, the access made by starting and stopping the
  // timer.
  return host::clocked_for(RCC_EN_TIM6, std::string("TIM6.") + reg, write);
}

HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef *htim)
{
  sim::Mcu &m = mcu();
  m.spend(host::kCallCycles);
  if (htim == nullptr || host::setup_call_fails(host::SetupCall::TimBaseInit))
    return HAL_ERROR;
  if (htim->State == HAL_TIM_STATE_RESET) {
    htim->Lock = HAL_UNLOCKED;
    HAL_TIM_Base_MspInit(htim);
  }
  htim->State = HAL_TIM_STATE_BUSY;
  // An instance other than TIM6 passes through the handle states and returns HAL_OK, but nothing
  // is simulated for it.
  if (htim->Instance == TIM6) {
    m.register_written("TIM6.ARR", htim->Init.Period);
    m.register_written("TIM6.PSC", htim->Init.Prescaler);
  }
  if (htim->Instance == TIM6 && tim6_clocked("PSC"))
    m.tim6.init(m.clock().now(), htim->Init.Prescaler, htim->Init.Period);
  htim->State = HAL_TIM_STATE_READY;
  return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_Base_Start(TIM_HandleTypeDef *htim)
{
  sim::Mcu &m = mcu();
  m.spend(host::kCallCycles);
  // A started timer stays BUSY until HAL_TIM_Base_Stop makes it READY again, so a second start in
  // between returns HAL_ERROR and leaves the count undisturbed.
  if (htim->State != HAL_TIM_STATE_READY)
    return HAL_ERROR;
  htim->State = HAL_TIM_STATE_BUSY;
  if (htim->Instance == TIM6 && tim6_clocked())
    m.tim6.start(m.clock().now());
  return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_Base_Stop(TIM_HandleTypeDef *htim)
{
  sim::Mcu &m = mcu();
  m.spend(host::kCallCycles);
  if (htim->Instance == TIM6 && tim6_clocked())
    m.tim6.stop(m.clock().now());
  htim->State = HAL_TIM_STATE_READY;
  return HAL_OK;
}

HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef *htim,
                                                        TIM_MasterConfigTypeDef *sMasterConfig)
{
  mcu().spend(host::kCallCycles);
  if (htim == nullptr || sMasterConfig == nullptr || host::setup_call_fails(host::SetupCall::TimMasterConfig))
    return HAL_ERROR;
  // No settings are simulated here; the call checks its arguments and the lock, then marks the
  // handle ready.
  if (htim->Lock == HAL_LOCKED)
    return HAL_BUSY;
  htim->State = HAL_TIM_STATE_READY;
  return HAL_OK;
}

void host_tim_set_counter(TIM_TypeDef *tim, uint32_t value)
{
  sim::Mcu &m = mcu();
  m.spend(2);
  if (tim == TIM6 && tim6_clocked("CNT"))
    m.tim6.set_counter(m.clock().now(), value);
}

uint32_t host_tim_get_counter(TIM_TypeDef *tim)
{
  sim::Mcu &m = mcu();
  m.spend(host::kCounterReadCycles);
  // The instance is tested first, so another timer returns 0 without a note about the TIM6 clock.
  if (tim != TIM6 || !tim6_clocked("CNT", false))
    return 0;
  return m.tim6.counter(m.clock().now());
}

// ---- serial -----------------------------------------------------------------------------

static uint32_t usart_clock_code(int index) { return index == 1 ? RCC_EN_USART1 : RCC_EN_USART3; }

// The frequency the platform believes (from SystemCoreClock), as for the divisor.
static uint32_t usart_believed_hz(int index)
{
  // USART1 hangs on APB2 and USART3 on APB1, so the two can have different kernel clocks.
  return index == 1 ? HAL_RCC_GetPCLK2Freq() : HAL_RCC_GetPCLK1Freq();
}
HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef *huart)
{
  sim::Mcu &m = mcu();
  m.spend(host::kCallCycles);
  if (huart == nullptr || huart->Instance == nullptr || host::setup_call_fails(host::SetupCall::UartInit))
    return HAL_ERROR;
  // Only 16-fold oversampling is provided.
  if (huart->Init.OverSampling != UART_OVERSAMPLING_16 || huart->Init.BaudRate == 0U)
    return HAL_ERROR;
  const int index = huart->Instance->index;
  if (index != 1 && index != 3)
    return HAL_ERROR;
  // The firmware's HAL_UART_MspInit has to switch on the clock and pins before the registers are
  // written below; it runs only while the handle is in its reset state.
  if (huart->gState == HAL_UART_STATE_RESET) {
    huart->Lock = HAL_UNLOCKED;
    HAL_UART_MspInit(huart);
  }
  huart->gState = HAL_UART_STATE_BUSY;
  sim::Usart &u = m.usart[std::size_t(index)];
  // The divisor uses the believed clock, while the frame time below uses the real kernel clock, so
  // a wrong SystemCoreClock shows up as a wrong baud rate on the line. For 84 MHz and 115200 baud
  // the divisor is 45.57: mantissa 45, fraction 9, word 0x2D9. A baud rate of 0 was refused above,
  // as it would divide by zero.
  const uint32_t brr = usart_brr_word(usart_believed_hz(index), huart->Init.BaudRate);
  const uint32_t cr1 = usart_cr1_word(&huart->Init) | USART_CR1_UE;
  m.register_written(index == 1 ? "USART1.BRR" : "USART3.BRR", brr);
  m.register_written(index == 1 ? "USART1.CR1" : "USART3.CR1", cr1);
  if (host::clocked_for(usart_clock_code(index), index == 1 ? "USART1.BRR" : "USART3.BRR", true)) {
    u.brr = brr;
    u.cr1 = cr1;
    u.data_bits = huart->Init.WordLength == UART_WORDLENGTH_9B ? 9 : 8;
    u.stop_bits = huart->Init.StopBits == UART_STOPBITS_2 ? 2 : 1;
    u.transmitter = (huart->Init.Mode & UART_MODE_TX) != 0;
    u.enabled = true;
    // Runs last, as the frame length follows from the divisor and the word format stored just
    // above.
    u.start_transmitter(m.clock().now(), u.frame(m.usart_kernel(index)));
  }
  huart->ErrorCode = 0;
  huart->gState = HAL_UART_STATE_READY;
  huart->RxState = HAL_UART_STATE_READY;
  return HAL_OK;
}

HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef *huart, const uint8_t *pData, uint16_t Size,
                                    uint32_t Timeout)
{
  sim::Mcu &m = mcu();
  m.spend(host::kCallCycles);
  if (huart->gState != HAL_UART_STATE_READY)
    return HAL_BUSY;
  if (pData == nullptr || Size == 0)
    return HAL_ERROR;
  huart->gState = HAL_UART_STATE_BUSY_TX;
  // Taken once, so the time-out covers the whole transfer with its final stop bit, not each byte.
  const uint32_t tickstart = HAL_GetTick();
  const int index = huart->Instance->index;
  sim::Usart &u = m.usart[std::size_t(index)];
  huart->TxXferSize = Size;
  huart->TxXferCount = Size;
  // With the clock off an empty period takes the place of the frame; its character time is kNever,
  // and the waits below then end by the time-out instead of sending.
  const sim::Period frame =
      m.rcc.enabled(usart_clock_code(index)) ? u.frame(m.usart_kernel(index)) : sim::Period{};
  const Time char_time = frame.ticks(1); // kNever when the port cannot send
  while (huart->TxXferCount > 0) {
    // Transmit-empty: the data register frees when the shift register takes the last byte.
    const Time txe = char_time == sim::kNever ? sim::kNever : std::max(m.clock().now(), u.shift_start);
    // On a time-out the bytes already sent stay sent, and TxXferCount holds how many were not. The
    // handle is made ready again so that a later transmission is not refused as busy.
    if (host::wait_until(txe, tickstart, Timeout, "HAL_UART_Transmit") != HAL_OK) {
      huart->gState = HAL_UART_STATE_READY;
      return HAL_TIMEOUT;
    }
    const uint8_t byte = *pData++;
    huart->TxXferCount = uint16_t(huart->TxXferCount - 1);
    m.spend(2);
    u.send(m.clock().now(), frame);
    // Without a connected pin the byte still takes its time on the transmitter but reaches no
    // listener.
    if (m.usart_tx_connected(index) && m.serial_out)
      m.serial_out(index, byte);
  }
  // Transmission complete: the last stop bit has left the line.
  const Time tc = char_time == sim::kNever ? sim::kNever : u.line_free_at;
  const HAL_StatusTypeDef status = host::wait_until(tc, tickstart, Timeout, "HAL_UART_Transmit");
  huart->gState = HAL_UART_STATE_READY;
  return status == HAL_OK ? HAL_OK : HAL_TIMEOUT;
}

// ---- console ----------------------------------------------------------------------------

// The firmware's printf: formatted here, then every character through the firmware's
// own fputc, as the chip's standard library does.
int pd_host_fputc(int ch, FILE *f);

int pd_host_printf(const char *format, ...)
{
  char local[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first formatting pass uses up args, so a second pass needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(local, sizeof local, format, args);
  va_end(args);
  // A formatting error prints nothing and is passed on to the caller; the copy must still be
  // ended.
  if (n < 0) {
    va_end(again);
    return n;
  }
  std::string longer;
  const char *text = local;
  // The result excludes the terminating zero: 255 characters still fit, 256 were cut short and are
  // formatted again in a buffer of 257.
  if (std::size_t(n) >= sizeof local) {
    longer.resize(std::size_t(n) + 1);
    std::vsnprintf(longer.data(), longer.size(), format, again);
    text = longer.c_str();
  }
  va_end(again);
  // Counts characters instead of stopping at a zero, so one written by %c is passed on too. The
  // cast keeps bytes above 0x7F from reaching fputc as negative numbers.
  for (int i = 0; i < n; ++i)
    pd_host_fputc(static_cast<unsigned char>(text[i]), stdout);
  return n;
}

} // extern "C"
