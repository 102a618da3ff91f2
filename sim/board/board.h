// The simulated board: the microcontroller, the panel on its bus and the wiring between
// them, running its firmware through an engine (by default the one linked into this
// program).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine.h"
#include "sim/mcu/mcu.h"
#include "sim/core/bus.h"
#include "sim/core/observer_set.h"
#include "sim/core/run_control.h"
#include "sim/core/virtual_clock.h"
#include "sim/devices/nt35510.h"
#include "sim/devices/touch_controller.h"
#include "sim/devices/touch_layer.h"

namespace sim {

struct BoardConfig
{
  bool crystal_works = true;
  std::uint16_t panel_id = Nt35510::kDefaultId;
  // The touch controller model on PB13 (clock), PB15 (data in), PB14 (data out), PC4
  // (chip select) and PC5 (pen down), reading the touch layer. Without it the data-out and
  // pen-down lines are left to their pull-ups (every conversion reads all ones and the pen
  // is never down), or to whatever a test wires to those pins in its place.
  bool touch_controller = false;
  TouchLayerConfig touch{};
  // The native build charges the firmware's own work around each bus access from its
  // calibration table; false: the bus cycles and platform calls only.
  bool calibrated = true;
};

// How one run of the firmware from its reset entry ended.
struct RunResult
{
  enum class Stop
  {
    SystemReset, // the firmware asked for a reset
    Halted,      // the core can make no more progress (a fault handler, a masked trap)
    TimeLimit,   // the simulation's limit of virtual time
    Interrupted, // a stop request from outside (a signal, the window)
    Debugger,    // the debugger ended it (killed it, or its connection was lost)
    Exited,      // the image exited through a semihosting call
  };
  Stop stop;
  std::string where; // for Halted: the handler; for Debugger: how ("killed")
  bool masked = false;
  Interruption why = Interruption::None; // for Interrupted
  int exit_status = 0;                   // for Exited
};

// An RGB888 picture of the glass, 480 wide and 800 tall whatever the orientation.
struct GlassImage
{
  static constexpr int kWidth = Nt35510::kWidth;
  static constexpr int kHeight = Nt35510::kHeight;
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(std::size_t(kWidth) * kHeight * 3);
  bool operator==(const GlassImage &) const = default;
};

class Board final : private sim::PinListener, private TimedEvent, private TouchLines
{
public:
  // The firmware linked into this program (defined with the native engine).
  explicit Board(BoardConfig config = {});
  // The firmware `engine` runs; the board is the engine's.
  Board(BoardConfig config, std::unique_ptr<Engine> engine);
  ~Board();
  Board(const Board &) = delete;
  Board &operator=(const Board &) = delete;

  BoardKind kind() const { return kind_; }
  int console_usart() const { return kind_ == BoardKind::F103 ? 1 : 3; }
  VirtualClock &clock() { return clock_; }
  sim::Mcu &mcu() { return mcu_; }
  Engine &engine() { return *engine_; }
  const Engine &engine() const { return *engine_; }
  Nt35510 &panel() { return panel_; }
  const Nt35510 &panel() const { return panel_; }
  // The touch layer with the stylus on it (there even without a controller).
  TouchLayer &touch_layer() { return touch_layer_; }
  // The touch controller, or nullptr when the board has none.
  TouchController *touch_controller() { return touch_ ? &*touch_ : nullptr; }
  const TouchController *touch_controller() const { return touch_ ? &*touch_ : nullptr; }

  // Bytes that left the board's console port, as sent.
  const std::string &console() const { return console_; }
  // Text the image gives the host for its console (semihosting), beside the port's bytes.
  void console_write(std::string_view text) { console_.append(text); }
  bool backlight() const { return backlight_; }
  bool glass_lit() const { return backlight_ && panel_.displaying(); }
  // Virtual time of the last change of what the glass shows.
  Time last_glass_change() const { return std::max(panel_.last_change(), backlight_change_); }
  void render_glass(GlassImage &out) const;

  // Observers (recorder, trace, waveform file) see the bus accesses, pin changes and
  // serial bytes they ask for (ObserverSet kinds), in the order they were added.
  void add_observer(BoardObserver &observer, unsigned kinds = ObserverSet::kAll);
  void remove_observer(BoardObserver &observer);
  // Replaces all observers by this one (nullptr: none).
  void set_observer(BoardObserver *observer);

  // Asks the run to stop; safe from a signal handler or another thread. The run looks at
  // it every kStopPoll of virtual time and ends with Stop::Interrupted.
  static constexpr Time kStopPoll = from_ms(10);
  void request_stop(Interruption why) noexcept { stop_request_.store(std::uint8_t(why)); }
  Interruption stop_requested() const noexcept { return Interruption(stop_request_.load()); }
  // Another place stop requests come from (the program's signals), asked from any thread
  // by an engine that watches its core from a thread of its own; set before running.
  void set_stop_source(std::function<Interruption()> source) { stop_source_ = std::move(source); }
  // Either: the board's own request, else the other source's (from any thread).
  Interruption outside_stop() const
  {
    const Interruption why = stop_requested();
    return why != Interruption::None || !stop_source_ ? why : stop_source_();
  }

  // Power-on: microcontroller, panel and firmware globals in their initial state.
  void power_on();
  // Runs the firmware from its reset entry until it requests a system reset, halts, or
  // virtual time reaches `limit`.
  RunResult run(Time limit);
  // The effect of a system reset: microcontroller registers and firmware globals back to
  // their reset values; the panel, the board's wiring and the virtual clock carry on.
  void system_reset();

private:
  void on_pin(char port, int pin, bool level) override;
  void on_time(Time when) override; // the time limit and the look at a stop request
  void rewire_observers();
  void data_out(bool driven, bool high) override;
  void pen_down(bool low) override;
  void sync_touch_inputs();

  BoardKind kind_;
  VirtualClock clock_;
  sim::Mcu mcu_;
  Nt35510 panel_;
  TouchLayer touch_layer_;
  std::optional<TouchController> touch_;
  VirtualClock::Slot limit_slot_;
  Time limit_ = kNever;
  std::atomic<std::uint8_t> stop_request_{0};
  std::function<Interruption()> stop_source_;
  ObserverSet observers_;
  BoardObserver *uart_observer_ = nullptr;
  std::string console_;
  bool backlight_ = false;
  Time backlight_change_ = 0;
  std::unique_ptr<Engine> engine_; // last: detached before the parts it drives go
};

} // namespace sim
