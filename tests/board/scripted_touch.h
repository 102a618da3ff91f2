// A scripted stand-in for the touch controller on the simulated pins, for tests.
//
// It follows chip select (PC4) and the clock (PB13): the eight bits on the data-in line
// (PB15) at the first eight rising edges of a chip-select period are the command byte;
// after the extra clock it shifts a 16-bit frame out on the data-out line (PB14), one bit
// per falling edge, so that the bit is in place at the rising edge after which the
// firmware samples it: the 12-bit answer MSB first, then four trailing bits. Deselected,
// it lets the data line go (the pull-up takes it high). It holds the pen-down line (PC5)
// low while "pressed" and lets it go otherwise.
//
// Each conversion is answered with the next queued value for its command byte, else with
// the steady plate value: `plates.x` for 0xD0 (X plate), `plates.y` for 0x90 (Y plate),
// 0 for anything else.
//
// A script of steps runs alongside the firmware in virtual time: press, release, wait,
// wait for the first conversion (the firmware's first reading as a starting point), hold
// the pen through a number of scans (20 conversions each) with one position per scan, or
// call back into the test.
//
// The board may carry a controller model of its own on the same lines. The scripted one
// is registered after the board, so it sees each clock edge after the board's model has
// and drives the data line again at every edge: its bits are the ones sampled. The model
// leaves the pen-down line alone while nothing touches its layer.
//
// Lifetime: the pin listener cannot be removed from the microcontroller, so the object
// must outlive every use of the firmware on its board. As a member of a fixture derived
// from BoardTest it is built after the board and destroyed before it, when no firmware
// runs any more; the board's own tear-down changes no pin.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "sim/board/board.h"

namespace test {

struct Plates
{
  std::uint16_t x; // answer to 0xD0
  std::uint16_t y; // answer to 0x90
};

class ScriptedTouch final : private sim::PinListener, private sim::TimedEvent
{
public:
  static constexpr int kPortB = 1, kPortC = 2;
  static constexpr int kClock = 13, kDataIn = 15, kDataOut = 14; // port B
  static constexpr int kSelect = 4, kPen = 5;                    // port C
  static constexpr int kConversionsPerScan = 20;

  struct Step
  {
    enum class Kind
    {
      Press,           // set the plates, pen down
      Release,         // pen up
      Wait,            // let `time` pass
      FirstConversion, // until the first conversion has ended
      Scans,           // pen down for scans.size() scans, one position each, then up
      Call,            // run `call`
    };
    Kind kind;
    Plates plates{0, 0};
    sim::Time time = 0;
    std::vector<Plates> scans{};
    std::function<void()> call{};
  };
  static Step press_at(Plates p) { return {Step::Kind::Press, p}; }
  static Step lift() { return {Step::Kind::Release}; }
  static Step wait(sim::Time t) { return {Step::Kind::Wait, {0, 0}, t}; }
  static Step first_conversion() { return {Step::Kind::FirstConversion}; }
  static Step scans(std::vector<Plates> s) { return {Step::Kind::Scans, {0, 0}, 0, std::move(s)}; }
  static Step call(std::function<void()> f) { return {Step::Kind::Call, {0, 0}, 0, {}, std::move(f)}; }

  explicit ScriptedTouch(sim::Board &board)
      : gpio_(board.mcu().gpio), clock_(board.clock()), slot_(clock_.attach(*this))
  {
    gpio_.add_listener(*this);
  }
  ~ScriptedTouch() { clock_.detach(slot_); }
  ScriptedTouch(const ScriptedTouch &) = delete;
  ScriptedTouch &operator=(const ScriptedTouch &) = delete;

  // Back to a silent controller with the pen up and nothing recorded.
  void reset()
  {
    clock_.cancel(slot_);
    release();
    steps_.clear();
    step_ = 0;
    waiting_ = Waiting::None;
    queues_.clear();
    commands_.clear();
    times_.clear();
    plates_ = {0, 0};
    trailing_ = 0;
    stuck_high_ = false;
    gpio_.drive(kPortB, kDataOut, false, false);
  }

  void press()
  {
    pressed_ = true;
    gpio_.drive(kPortC, kPen, true, false);
  }
  void release()
  {
    pressed_ = false;
    gpio_.drive(kPortC, kPen, false, false);
  }
  bool pressed() const { return pressed_; }
  void set_plates(Plates p) { plates_ = p; }
  // The next conversions with command `cmd` answer these values, in order.
  void queue(std::uint8_t cmd, std::vector<std::uint16_t> values)
  {
    for (std::uint16_t v : values)
      queues_[cmd].push_back(v);
  }
  // A data line stuck high: every bit the firmware samples reads 1.
  void stick_data_line_high()
  {
    stuck_high_ = true;
    gpio_.drive(kPortB, kDataOut, true, true);
  }
  // The four bits shifted out after the twelve result bits.
  void set_trailing(std::uint8_t nibble) { trailing_ = nibble & 0xFU; }

  // Command bytes of the completed conversions, in order.
  const std::vector<std::uint8_t> &commands() const { return commands_; }
  int conversions() const { return int(commands_.size()); }
  // When each of them ended (chip select back high), in virtual time.
  const std::vector<sim::Time> &conversion_ends() const { return times_; }

  void run_script(std::vector<Step> steps)
  {
    clock_.cancel(slot_);
    steps_ = std::move(steps);
    step_ = 0;
    waiting_ = Waiting::None;
    next_step();
  }
  bool script_done() const { return step_ >= steps_.size(); }

private:
  enum class Waiting
  {
    None,
    Time,
    Conversion,
    Scans,
  };

  void on_pin(char port, int pin, bool level) override
  {
    if (port == 'C' && pin == kSelect) {
      if (!level) {
        selected_ = true;
        edges_ = 0;
        command_ = 0;
        frame_ = 0;
        gpio_.drive(kPortB, kDataOut, true, stuck_high_);
      } else if (selected_) {
        selected_ = false;
        gpio_.drive(kPortB, kDataOut, stuck_high_, stuck_high_);
        if (edges_ >= 8)
          conversion_done();
      }
      return;
    }
    if (port != 'B' || pin != kClock)
      return;
    if (stuck_high_) {
      gpio_.drive(kPortB, kDataOut, true, true);
      return;
    }
    if (!selected_)
      return;
    if (level) {
      ++edges_;
      if (edges_ <= 8) {
        command_ = std::uint8_t((command_ << 1) | (gpio_.level(kPortB, kDataIn) ? 1 : 0));
        if (edges_ == 8)
          frame_ = std::uint16_t(((answer(command_) & 0xFFFU) << 4) | trailing_);
      }
      // Sampled after rising edges 10 to 25: the frame, most significant bit first.
      gpio_.drive(kPortB, kDataOut, true, frame_bit(edges_ - 10));
    } else {
      gpio_.drive(kPortB, kDataOut, true, frame_bit(edges_ - 9));
    }
  }

  bool frame_bit(int index) const { return index >= 0 && index < 16 && ((frame_ >> (15 - index)) & 1U); }

  std::uint16_t answer(std::uint8_t cmd)
  {
    auto q = queues_.find(cmd);
    if (q != queues_.end() && !q->second.empty()) {
      const std::uint16_t v = q->second.front();
      q->second.pop_front();
      return v;
    }
    if (cmd == 0xD0)
      return plates_.x;
    if (cmd == 0x90)
      return plates_.y;
    return 0;
  }

  void conversion_done()
  {
    commands_.push_back(command_);
    times_.push_back(clock_.now());
    if (waiting_ == Waiting::Conversion) {
      waiting_ = Waiting::None;
      ++step_;
      next_step();
    } else if (waiting_ == Waiting::Scans) {
      const int n = conversions() - scan_base_;
      if (n % kConversionsPerScan == 0) {
        const std::size_t index = std::size_t(n / kConversionsPerScan);
        const std::vector<Plates> &s = steps_[step_].scans;
        if (index < s.size()) {
          plates_ = s[index];
        } else {
          release();
          waiting_ = Waiting::None;
          ++step_;
          next_step();
        }
      }
    }
  }

  void on_time(sim::Time) override
  {
    if (waiting_ != Waiting::Time)
      return;
    waiting_ = Waiting::None;
    ++step_;
    next_step();
  }

  void next_step()
  {
    while (step_ < steps_.size()) {
      Step &s = steps_[step_];
      switch (s.kind) {
      case Step::Kind::Press:
        plates_ = s.plates;
        press();
        break;
      case Step::Kind::Release:
        release();
        break;
      case Step::Kind::Wait:
        waiting_ = Waiting::Time;
        clock_.schedule(slot_, clock_.now() + s.time);
        return;
      case Step::Kind::FirstConversion:
        if (conversions() == 0) {
          waiting_ = Waiting::Conversion;
          return;
        }
        break;
      case Step::Kind::Scans:
        if (!s.scans.empty()) {
          plates_ = s.scans.front();
          scan_base_ = conversions();
          press();
          waiting_ = Waiting::Scans;
          return;
        }
        break;
      case Step::Kind::Call:
        s.call();
        break;
      }
      ++step_;
    }
  }

  sim::GpioBank &gpio_;
  sim::VirtualClock &clock_;
  sim::VirtualClock::Slot slot_;
  bool pressed_ = false;
  bool selected_ = false;
  int edges_ = 0;
  std::uint8_t command_ = 0;
  std::uint16_t frame_ = 0;
  std::uint8_t trailing_ = 0;
  bool stuck_high_ = false;
  Plates plates_{0, 0};
  std::map<std::uint8_t, std::deque<std::uint16_t>> queues_;
  std::vector<std::uint8_t> commands_;
  std::vector<sim::Time> times_;
  std::vector<Step> steps_;
  std::size_t step_ = 0;
  Waiting waiting_ = Waiting::None;
  int scan_base_ = 0;
};

// Taps one after another, each held for `hold` and followed by `gap` with the pen up.
inline std::vector<ScriptedTouch::Step> tap_steps(const std::vector<Plates> &taps,
                                                  sim::Time hold = sim::from_ms(40),
                                                  sim::Time gap = sim::from_ms(40))
{
  std::vector<ScriptedTouch::Step> steps;
  for (const Plates &p : taps) {
    steps.push_back(ScriptedTouch::press_at(p));
    steps.push_back(ScriptedTouch::wait(hold));
    steps.push_back(ScriptedTouch::lift());
    steps.push_back(ScriptedTouch::wait(gap));
  }
  return steps;
}

inline void append(std::vector<ScriptedTouch::Step> &to, std::vector<ScriptedTouch::Step> more)
{
  for (ScriptedTouch::Step &s : more)
    to.push_back(std::move(s));
}

} // namespace test
