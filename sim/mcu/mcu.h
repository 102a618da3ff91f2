// The simulated microcontroller: clocks, core, pins, external-memory bus, TIM6 and the
// serial ports. Family-neutral; the family is a run-time setting. The host platform drives
// it from the firmware's platform calls.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock_period.h"
#include "sim/core/virtual_clock.h"
#include "sim/mcu/exti.h"
#include "sim/mcu/flash_controller.h"
#include "sim/mcu/interrupt_lines.h"

namespace sim {

namespace regs {
class RegisterObserver;
}

enum class Family : std::uint8_t
{
  F1, // STM32F103: 8 MHz internal oscillator, configuration-register pins
  F4, // STM32F407: 16 MHz internal oscillator, mode-register pins, alternate functions
};

// Clock tree: oscillators, PLL, source switch, dividers and the peripheral clock enables.
class ClockTree
{
public:
  explicit ClockTree(Family family);
  void reset();
  Family family() const { return family_; }

  bool crystal_works = true; // board property: survives resets
  static constexpr std::uint32_t kCrystalHz = 8'000'000;
  static constexpr Time kCrystalStartup = from_us(500);
  static constexpr Time kPllLock = from_us(200);

  std::uint32_t hsi_hz() const { return family_ == Family::F1 ? 8'000'000 : 16'000'000; }
  // The clocks, exact (an F4 PLL input divided by PLLM need not be whole hertz).
  Rate pll() const;
  Rate source(int source) const; // 0 HSI, 1 HSE, 2 PLL
  Rate sysclk() const { return source(sysclk_source); }
  Rate hclk() const { return sysclk() / ahb_div; }
  Rate pclk1() const { return hclk() / apb1_div; }
  Rate pclk2() const { return hclk() / apb2_div; }
  Rate apb1_timer() const { return apb1_div == 1 ? pclk1() : pclk1() * 2; }
  // The same in whole hertz, rounded down: for display and the manuals' limits.
  std::uint32_t pll_hz() const { return pll().hz(); }
  std::uint32_t source_hz(int s) const { return source(s).hz(); }
  std::uint32_t sysclk_hz() const { return sysclk().hz(); }
  std::uint32_t hclk_hz() const { return hclk().hz(); }
  std::uint32_t pclk1_hz() const { return pclk1().hz(); }
  std::uint32_t pclk2_hz() const { return pclk2().hz(); }
  std::uint32_t apb1_timer_hz() const { return apb1_timer().hz(); }
  // The low-speed internal oscillator (the independent watchdog's clock), and the crystal
  // of 32.768 kHz on the backup domain, with their start-up times.
  std::uint32_t lsi_hz() const { return family_ == Family::F1 ? 40'000 : 32'000; }
  static constexpr std::uint32_t kLseHz = 32'768;
  static constexpr Time kLsiStartup = from_us(85), kLseStartup = from_ms(2000);
  bool lsi_on = false;
  Time lsi_ready_at = kNever;
  void start_lsi(Time now)
  {
    if (!lsi_on)
      lsi_ready_at = now + kLsiStartup;
    lsi_on = true;
  }
  bool hse_ready(Time now) const { return hse_on && crystal_works && now >= hse_ready_at; }
  bool pll_ready(Time now) const { return pll_on && now >= pll_ready_at && source_ready(pll_from_hse, now); }
  bool source_ready(bool hse, Time now) const { return hse ? hse_ready(now) : hsi_on; }
  // When the ready flags rise (kNever: not while nothing changes).
  Time hse_ready_time() const { return hse_on && crystal_works ? hse_ready_at : kNever; }
  Time pll_lock_time() const;

  bool enabled(std::uint32_t code) const;
  void enable(std::uint32_t code);

  // State, as the registers hold it.
  bool hsi_on = true;
  bool hse_on = false;
  Time hse_ready_at = kNever;
  bool pll_on = false;
  Time pll_ready_at = kNever;
  bool pll_from_hse = false;
  std::uint32_t pll_mul = 2;                               // F1
  bool hse_prediv2 = false;                                // F1
  std::uint32_t pllm = 16, plln = 192, pllp = 2, pllq = 4; // F4 reset values
  int sysclk_source = 0;
  std::uint32_t ahb_div = 1, apb1_div = 1, apb2_div = 1;
  std::uint32_t flash_latency = 0;
  bool prefetch = false, icache = false, dcache = false; // F1: prefetch on at reset
  std::array<std::uint32_t, 0x14> enable_regs{};         // by register offset / 4

private:
  Family family_;
};

// Interrupt masks, priority grouping and the register blocks the board sources write.
struct CoreRegs
{
  bool primask = false;
  bool faultmask = false;
  std::uint32_t priority_group = 0;
  std::uint8_t systick_priority = 0;
  std::array<std::uint32_t, 35> scb{};         // up to CPACR at 0x88
  std::array<std::uint32_t, 8> afio{};         // F1 alternate-function I/O block
  std::array<std::uint32_t, 2> pwr{0x4000, 0}; // F4 power control: CR (voltage scale 1), CSR
  std::array<std::uint32_t, 9> syscfg{};       // F4 system configuration block (index = offset / 4)
  bool masked() const { return primask || faultmask; }
  void reset() { *this = CoreRegs{}; }
};

// The backup domain (RCC_BDCR, the low-speed crystal, the RTC and the backup registers):
// kept across system resets, cleared at power-on and by RCC's backup-domain reset (BDRST).
struct BackupDomain
{
  std::uint32_t bdcr = 0;               // RCC_BDCR as written
  Time lse_ready_at = kNever;           // LSEON's crystal start-up
  std::array<std::uint32_t, 42> data{}; // BKP_DR1..DR42 (F1), RTC_BKP0R..BKP19R (F4)
  std::uint32_t resets = 0;             // backup-domain resets so far, for the RTC's words
  void reset()
  {
    const std::uint32_t n = resets;
    *this = BackupDomain{};
    resets = n + 1;
  }
};

// 1 kHz tick: counts core cycles, raises the tick interrupt through `handler`.
class SysTick final : public TimedEvent
{
public:
  SysTick(VirtualClock &clock, CoreRegs &core);
  ~SysTick();
  SysTick(const SysTick &) = delete;
  SysTick &operator=(const SysTick &) = delete;
  void reset();
  // Counting `clock` (the core clock, or it divided by 8) from now: the n-th wrap comes
  // n * (reload + 1) of its cycles later, exactly.
  void start(std::uint32_t reload, Rate clock);
  bool running() const { return running_; }
  std::uint32_t reload() const { return reload_; }
  Time next_wrap() const { return running_ ? clock_.due(slot_) : kNever; }
  const Period &cycle() const { return cycle_; } // one count
  void unmasked();                               // run a tick that fell due while interrupts were masked
  std::function<void()> handler;
  void on_time(Time when) override;

private:
  VirtualClock &clock_;
  CoreRegs &core_;
  VirtualClock::Slot slot_;
  bool running_ = false;
  bool pending_ = false;
  std::uint32_t reload_ = 0;
  Period cycle_, wrap_;
  Time origin_ = 0;
  std::uint64_t wraps_ = 0;
};

struct PinConfig
{
  std::uint8_t kind = 0; // 0 input, 1 output, 2 alternate function, 3 analog
  bool open_drain = false;
  std::uint8_t pull = 0; // 0 none, 1 up, 2 down
  std::uint8_t speed = 0;
  std::uint8_t alternate = 0;
};

class PinListener
{
public:
  virtual void on_pin(char port, int pin, bool level) = 0;

protected:
  ~PinListener() = default;
};

// Ports A to H: configuration, output latch, what the outside drives, the line levels.
class GpioBank
{
public:
  static constexpr int kPorts = 8;
  explicit GpioBank(Family family) : family_(family) {}
  void reset();

  void configure(int port, std::uint16_t mask, const PinConfig &config);
  void write(int port, std::uint16_t mask, bool high); // one atomic set/reset store
  // One store of the set/reset register: `set` wins over `reset`.
  void set_reset(int port, std::uint16_t set, std::uint16_t reset);
  void set_output_latch(int port, std::uint16_t value);

  // The port's configuration registers, as the family holds them: F1 CRL, CRH; F4 MODER,
  // OTYPER, OSPEEDR, PUPDR, AFRL, AFRH. A store reconfigures the pins whose fields changed.
  enum Word : int
  {
    kCrl = 0,
    kCrh = 1,
    kModer = 0,
    kOtyper = 1,
    kOspeedr = 2,
    kPupdr = 3,
    kAfrl = 4,
    kAfrh = 5,
    kWords = 6,
  };
  std::uint32_t config_word(int port, int word) const { return ports_[port].words[word]; }
  void set_config_word(int port, int word, std::uint32_t value);
  bool read(int port, int pin) const; // input data register
  bool level(int port, int pin) const { return (ports_[port].level >> pin) & 1U; }
  const PinConfig &config(int port, int pin) const { return ports_[port].config[pin]; }
  std::uint16_t output_latch(int port) const { return ports_[port].odr; }

  // Outside world: a device drives the line, or lets it go (nullopt-like: drive=false).
  void drive(int port, int pin, bool driven, bool high);
  // Resistor on the board, for a line nothing drives (kept across resets).
  void set_board_pull(int port, int pin, bool high);
  void add_listener(PinListener &listener) { listeners_.push_back(&listener); }
  void set_observer(BoardObserver *observer, const VirtualClock *clock)
  {
    observer_ = observer;
    observer_clock_ = clock;
  }

private:
  struct Port
  {
    std::array<PinConfig, 16> config{};
    std::array<std::uint32_t, kWords> words{};
    std::uint16_t odr = 0;
    std::uint16_t driven = 0, driven_level = 0;
    std::uint16_t board_pull_up = 0;
    std::uint16_t level = 0;
  };
  bool compute_level(const Port &p, int pin) const;
  void refresh(int port);
  PinConfig decode(const Port &p, int pin) const;
  void reset_words(int port);

  Family family_;
  std::array<Port, kPorts> ports_{};
  std::vector<PinListener *> listeners_;
  BoardObserver *observer_ = nullptr;
  const VirtualClock *observer_clock_ = nullptr;
};

// External-memory controller, NOR/SRAM bank 1 region 4, with the panel on it.
class Fsmc
{
public:
  // `hclk` charges the bus cycles, carrying the fractions of a tick as the core's do.
  Fsmc(VirtualClock &clock, CycleCharge &hclk) : clock_(clock), hclk_(hclk) {}
  Fsmc(const Fsmc &) = delete; // the fast path points into itself
  Fsmc &operator=(const Fsmc &) = delete;
  void reset();
  void configure(std::uint32_t bcr, std::uint32_t btr, std::uint32_t bwtr);
  std::uint32_t bcr() const { return bcr_; }
  std::uint32_t btr() const { return btr_; }
  std::uint32_t bwtr() const { return bwtr_; }
  // Recomputed whenever clocks, pins or the bank change.
  void update(bool clock_on, bool pins_ok);
  Time write_cost() const { return hclk_.period().ticks(write_cycles_); }
  Time read_cost() const { return hclk_.period().ticks(read_cycles_); }

  // `stream`, when the device has one, takes its data stores inline.
  void attach(BusDevice *device, DataStream *stream = nullptr)
  {
    device_ = device;
    stream_ = stream;
    arm();
  }
  void set_observer(BoardObserver *observer)
  {
    observer_ = observer;
    RepeatCount *count = observer ? observer->repeat_count() : nullptr;
    repeats_ = count ? count : &uncounted_;
    arm();
  }
  std::function<void()> bus_fault; // an access the bank cannot take

  // One access on the bus, in program order, its time charged first.
  void store(std::uint16_t tag, std::uint16_t value)
  {
    clock_.advance(write_cost_);
    // The common case: A15 high (a data store), the bank usable, the device's row open
    // (`fast_` has no room unless the last two hold and nobody watches but an observer
    // that counts repeats), and the word one that needs no telling: any word when nobody
    // counts (the bus's own count), else a repeat of the observer's open run. At an HCLK of
    // a fractional period there is never room: store_told charges the fraction.
    const std::uint32_t room = fast_->room & (0U - (std::uint32_t(tag) >> 15));
    // One test for both: room above zero, the mismatch (shifted above any room) zero.
    if (std::uint64_t(room) > std::uint64_t(repeats_->mismatch(value)) << 32) [[likely]] {
      ++repeats_->repeats;
      fast_->put(value, clock_.now());
      ++writes_;
      return;
    }
    store_told(tag, value);
  }
  std::uint16_t load(std::uint16_t tag);
  std::uint64_t writes() const { return writes_; }
  std::uint64_t reads() const { return reads_; }
  std::uint64_t lost() const { return lost_; }

private:
  void store_told(std::uint16_t tag, std::uint16_t value); // every store but a counted repeat
  void refused();
  void arm(); // after any change of the bank, the device or the observer
  VirtualClock &clock_;
  CycleCharge &hclk_;
  BusDevice *device_ = nullptr;
  DataStream *stream_ = nullptr;
  DataStream closed_{};         // never any room
  DataStream *fast_ = &closed_; // the stream while nobody watches or an observer counts repeats
  BoardObserver *observer_ = nullptr;
  RepeatCount uncounted_{0, 0, 0};     // counts every word, for nobody
  RepeatCount *repeats_ = &uncounted_; // the observer's, when it folds repeated data stores
  std::uint32_t bcr_ = 0x30D2, btr_ = 0x0FFFFFFF, bwtr_ = 0x0FFFFFFF; // reset values
  bool clock_on_ = false, pins_ok_ = false;
  bool usable_ = false;
  std::uint32_t write_cycles_ = 0, read_cycles_ = 0;
  Time write_cost_ = 0; // the whole ticks of a write's cycles
  Time read_cost_ = 0;  // a read's ticks at a whole HCLK period, else 0
  bool whole_hclk_ = true;
  std::uint64_t writes_ = 0, reads_ = 0, lost_ = 0;
};

// TIM6: prescaler, 16-bit up-counter with auto-reload, started and stopped by the firmware.
class BasicTimer
{
public:
  void reset()
  {
    std::function<void()> told = std::move(clock_told);
    *this = BasicTimer{};
    clock_told = std::move(told);
  }
  // The register model's: the timer clock changed (its next overflow moves).
  std::function<void()> clock_told;
  void set_clock(Time now, Rate timer_clock);
  void init(Time now, std::uint32_t prescaler, std::uint32_t period);
  void start(Time now);
  void stop(Time now);
  void set_counter(Time now, std::uint32_t value);
  // A new auto-reload value, in force at once (the counter goes on from where it is).
  void set_period(Time now, std::uint32_t period);
  std::uint32_t counter(Time now) const;
  // When the counter next steps, and next wraps from the auto-reload value to 0 (kNever
  // while stopped).
  Time next_step(Time now) const;
  Time next_wrap(Time now) const;
  bool running() const { return running_; }
  std::uint32_t prescaler() const { return psc_; }
  std::uint32_t period() const { return arr_; }

private:
  // Steps are counted from `origin_`: the n-th comes n step periods after it, exactly.
  Time progress(Time now) const; // since the last step
  std::uint32_t psc_ = 0, arr_ = 0xFFFF;
  Rate clock_;
  Period step_; // PSC + 1 cycles of the timer clock
  bool running_ = false;
  std::uint32_t count_ = 0; // counter when stopped, or at `origin_` when running
  Time origin_ = 0;         // running: time of the last counter step
  Time phase_ = 0;          // prescaler progress kept across a stop
};

// A USART's line: frame length, divisor and kernel clock give the character time. The far
// end of the receive line holds the bytes offered to the port (the terminal, a file, a
// scenario's "type"): it sends them back to back, at the port's own character time, while
// the port's receiver is on; it is outside the chip and keeps them across a reset.
class Usart
{
public:
  void reset();
  std::uint32_t brr = 0;
  std::uint32_t cr1 = 0; // as programmed: UE, M, PCE, PS, TE, RE, the interrupt enables
  bool enabled = false, transmitter = false, receiver = false;
  int data_bits = 8, stop_bits = 1;
  Time shift_start = 0;  // when the byte in the shift register started
  Time line_free_at = 0; // when its stop bit ends
  // One character on the line (start, data and stop bits, BRR kernel cycles each), or a
  // stopped period when the port cannot send.
  Period frame(Rate kernel) const;
  // The time one character takes, or kNever when the port cannot send.
  Time char_time(Rate kernel) const { return frame(kernel).ticks(1); }
  // The same for the receiver: kNever while it cannot receive.
  Time rx_char_time(Rate kernel) const;

  std::vector<std::uint8_t> far_end; // offered, from far_next on still to send
  std::size_t far_next = 0;
  Time rx_end = kNever;               // when the byte on the line ends its stop bit
  std::function<void()> far_end_told; // the register model's: new bytes offered
  // TE set with the port enabled: the transmitter sends an idle frame first.
  void start_transmitter(Time now, const Period &frame)
  {
    if (!frame.stopped())
      queue(now, frame);
  }
  // A byte handed to the port at `now`: it starts when the line is free.
  void send(Time now, const Period &frame)
  {
    shift_start = std::max(now, line_free_at);
    queue(now, frame);
  }

private:
  // Characters back to back are timed from the first of them, so that they never drift.
  void queue(Time now, const Period &frame)
  {
    if (now > line_free_at || frame != train_frame_) {
      train_start_ = std::max(now, line_free_at);
      train_frame_ = frame;
      train_chars_ = 0;
    }
    line_free_at = train_start_ + frame.ticks(++train_chars_);
  }
  Time train_start_ = 0;
  Period train_frame_;
  std::uint64_t train_chars_ = 0;
};

// The whole microcontroller. Resets to its reset state; the board properties survive.
class Mcu final : private PinListener
{
public:
  Mcu(Family family, VirtualClock &clock);
  Family family() const { return family_; }
  VirtualClock &clock() { return clock_; }
  void reset();

  // Virtual cost of `cycles` core cycles at the present core clock.
  void spend(std::uint32_t cycles) { clock_.advance(hclk_cycles_(cycles)); }
  // The core clock's domain: its cycles (instructions, bus cycles) charged without drift.
  CycleCharge &core_cycles() { return hclk_cycles_; }
  void clocks_changed(); // after any change of the clock tree
  void pins_changed();   // after any pin configuration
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
  // (SFTRSTF, IWDGRSTF, WWDGRSTF, by their bit), and when a running watchdog will reset the
  // chip (kNever: none running), which ends any wait.
  std::uint32_t reset_flags = 0;
  Time watchdog_reset_at = kNever;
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
};

} // namespace sim
