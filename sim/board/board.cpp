/*
 * Wires the microcontroller's pins, bus and serial ports to the panel, the touch controller and
 * the observers, and runs the firmware through the engine. Pin changes reach the models through
 * on_pin, and the controller's answers come back through data_out and pen_down. A run ends by an
 * exception, from the engine or from the board's own timer, which run turns into a RunResult.
 * render_glass turns the panel's memory into a picture.
 */
#include "board.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "sim/core/run_control.h"

namespace sim {
namespace {

constexpr int kPortB = 1;
constexpr int kPortC = 2;
constexpr int kBacklightPin = 0;  // PB0, pulled low on the board: dark while it floats
constexpr int kPanelResetPin = 1; // PB1 on the F103 board, pulled high on the panel
// The touch controller's lines.
constexpr int kTouchClockPin = 13;   // PB13, to the controller
constexpr int kTouchDataOutPin = 14; // PB14, from the controller
constexpr int kTouchDataInPin = 15;  // PB15, to the controller
constexpr int kTouchSelectPin = 4;   // PC4, to the controller, active low
constexpr int kTouchPenPin = 5;      // PC5, from the controller, low while touched

Engine &checked(const std::unique_ptr<Engine> &engine)
{
  if (!engine)
    throw std::logic_error("a board needs an engine to run its firmware");
  return *engine;
}

} // namespace

const char *board_name(BoardKind kind) { return kind == BoardKind::F103 ? "f103" : "f407"; }

// kind_ is declared first and engine_ last, so checked looks at the engine before it is moved
// from, and a null one throws before any other member is built.
Board::Board(BoardConfig config, std::unique_ptr<Engine> engine)
    : kind_(checked(engine).board()), mcu_(family_of(kind_), clock_), panel_(clock_),
      touch_layer_(clock_, config.touch), limit_slot_(clock_.attach(*this)), engine_(std::move(engine))
{
  if (config.touch_controller) {
    touch_.emplace(clock_, touch_layer_, static_cast<TouchLines &>(*this));
    touch_layer_.set_listener(&*touch_);
  }
  mcu_.rcc.crystal_works = config.crystal_works;
  panel_.set_id_word(config.panel_id);
  mcu_.gpio.set_board_pull(kPortB, kBacklightPin, false);
  if (kind_ == BoardKind::F103)
    mcu_.gpio.set_board_pull(kPortB, kPanelResetPin, true);
  mcu_.gpio.add_listener(*this);
  mcu_.fsmc.attach(&panel_, &panel_.data_stream());
  mcu_.serial_out = [this](int usart, std::uint8_t byte) {
    if (uart_observer_)
      uart_observer_->on_uart(clock_.now(), usart, byte);
    if (usart == console_usart() || usart == Mcu::kTracePort)
      console_.push_back(char(byte));
  };
  engine_->attach(mcu_);
  if (!config.calibrated)
    mcu_.fsmc.set_work({});
  engine_->set_stop_source([this] { return outside_stop(); });
  power_on();
}

Board::~Board()
{
  // These links are cut while the clock, the touch layer and the microcontroller still exist,
  // since members are destroyed only after this body.
  touch_layer_.set_listener(nullptr);
  engine_->detach();
  clock_.detach(limit_slot_);
}

void Board::add_observer(BoardObserver &observer, unsigned kinds)
{
  observers_.add(observer, kinds);
  rewire_observers();
}

void Board::remove_observer(BoardObserver &observer)
{
  observers_.remove(observer);
  rewire_observers();
}

void Board::set_observer(BoardObserver *observer)
{
  observers_.clear();
  if (observer)
    observers_.add(*observer);
  rewire_observers();
}

void Board::rewire_observers()
{
  mcu_.fsmc.set_observer(observers_.for_kind(ObserverSet::kBus));
  mcu_.gpio.set_observer(observers_.for_kind(ObserverSet::kPins), &clock_);
  uart_observer_ = observers_.for_kind(ObserverSet::kUart);
}

void Board::power_on()
{
  mcu_.reset();
  if (touch_) {
    sync_touch_inputs();
    touch_->reset();
  }
  engine_->power_on();
}

void Board::sync_touch_inputs()
{
  touch_->set_data_in(mcu_.gpio.level(kPortB, kTouchDataInPin));
  touch_->set_clock(mcu_.gpio.level(kPortB, kTouchClockPin));
  touch_->set_chip_select(mcu_.gpio.level(kPortC, kTouchSelectPin));
}

void Board::data_out(bool driven, bool high) { mcu_.gpio.drive(kPortB, kTouchDataOutPin, driven, high); }

// The line is pulled low or released, never driven high: with the pen up its level is left to the
// pull on the pin.
void Board::pen_down(bool low) { mcu_.gpio.drive(kPortC, kTouchPenPin, low, false); }

void Board::system_reset()
{
  mcu_.reset();
  engine_->system_reset();
}

RunResult Board::run(Time limit)
{
  limit_ = limit;
  // The limit is an absolute virtual time, approached in steps of kStopPoll so that stop requests
  // are noticed on the way. With the clock at 0 and a limit of 25 ms, on_time is called at 10, 20
  // and 25 ms, and the last call throws TimeLimitReached.
  clock_.schedule(limit_slot_, std::min(limit, clock_.now() + kStopPoll));
  RunResult result{RunResult::Stop::TimeLimit, {}, false};
  try {
    engine_->run();
  } catch (const SystemResetRequest &) {
    result.stop = RunResult::Stop::SystemReset;
  } catch (const CoreHalted &halt) {
    result = {RunResult::Stop::Halted, halt.where(), halt.masked()};
  } catch (const TimeLimitReached &) {
    result.stop = RunResult::Stop::TimeLimit;
  } catch (const DebuggerEnded &end) {
    result = {RunResult::Stop::Debugger, end.how, false};
  } catch (const ImageExited &exit) {
    result.stop = RunResult::Stop::Exited;
    result.exit_status = exit.status;
  } catch (const Interrupted &stop) {
    result.stop = RunResult::Stop::Interrupted;
    result.why = stop.why;
  }
  // A run ended by a reset or a halt leaves the timer set; if it fired after this, its exception
  // would have no handler here to catch it.
  clock_.cancel(limit_slot_);
  return result;
}

void Board::on_time(Time when)
{
  // Looked at before the limit, so a stop request wins when both hold at the same wake-up.
  if (const Interruption why = stop_requested(); why != Interruption::None)
    throw Interrupted{why};
  if (when >= limit_)
    throw TimeLimitReached{};
  clock_.schedule(limit_slot_, std::min(limit_, when + kStopPoll));
}

void Board::on_pin(char port, int pin, bool level)
{
  if (port == 'A' + kPortC) {
    if (pin == kTouchSelectPin && touch_)
      touch_->set_chip_select(level);
    return;
  }
  if (port != 'A' + kPortB)
    return;
  // With a controller fitted, PB13 to PB15 end here; PB14 is the controller's own output, so its
  // changes are ignored.
  if (touch_ && pin >= kTouchClockPin) {
    if (pin == kTouchClockPin)
      touch_->set_clock(level);
    else if (pin == kTouchDataInPin)
      touch_->set_data_in(level);
    return;
  }
  if (pin == kBacklightPin && level != backlight_) {
    const bool was_lit = glass_lit();
    backlight_ = level;
    // Switching the light while the panel is not displaying leaves the glass dark either way, so
    // it does not count as a glass change.
    if (was_lit != glass_lit())
      backlight_change_ = clock_.now();
  } else if (pin == kPanelResetPin && kind_ == BoardKind::F103) {
    panel_.set_reset_line(level);
  }
}

namespace {

// RGB888 of every RGB565 word (each channel's top bits repeated into its low bits), in its
// first three bytes; a table turns a whole picture in a few operations a pixel.
const std::vector<std::array<std::uint8_t, 4>> &rgb888_of_rgb565()
{
  static const std::vector<std::array<std::uint8_t, 4>> table = [] {
    std::vector<std::array<std::uint8_t, 4>> t(0x10000);
    for (unsigned v = 0; v < 0x10000; ++v) {
      // For example, 0x8410 splits into r 16, g 32 and b 16, which become 128 + 4 = 132, 128 + 2 =
      // 130 and 132. Full channels, 31 or 63, become 255.
      const unsigned r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
      t[v] = {std::uint8_t((r << 3) | (r >> 2)), std::uint8_t((g << 2) | (g >> 4)),
              std::uint8_t((b << 3) | (b >> 2)), 0};
    }
    return t;
  }();
  return table;
}

} // namespace

void Board::render_glass(GlassImage &out) const
{
  std::uint8_t *p = out.rgb.data();
  if (!glass_lit()) {
    std::fill(out.rgb.begin(), out.rgb.end(), std::uint8_t{0});
    return;
  }
  const auto &table = rgb888_of_rgb565();
  const auto &memory = panel_.state().memory;
  // Four bytes a pixel, the fourth overwritten by the next pixel; the last one takes three.
  for (std::size_t i = 0; i + 1 < memory.size(); ++i, p += 3)
    std::memcpy(p, table[memory[i]].data(), 4);
  // A fourth byte here would land past the end of the picture, which holds exactly three bytes a
  // pixel.
  std::memcpy(p, table[memory.back()].data(), 3);
}

} // namespace sim
