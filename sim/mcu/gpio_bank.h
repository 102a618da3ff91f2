// The general-purpose I/O ports.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/virtual_clock.h"
#include "sim/mcu/family.h"

namespace sim {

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

} // namespace sim
