// The panel bus as the debugger sees it: the last accesses for `monitor bus`, and the
// bus break of `monitor break-bus`. Sits in the board's observer slot and passes every
// event on to the observer that was there (the trace), which sees exactly what it would
// without it.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/bus.h"
#include "sim/debug/debug_target.h"

namespace sim::debug {

class BusWatch final : public BoardObserver
{
public:
  static constexpr std::size_t kKept = 4096;

  explicit BusWatch(BoardObserver *next = nullptr) : next_(next) {}

  void on_bus(Time t, BusOp op, std::uint16_t value) override;
  void on_pin(Time t, char port, int pin, bool level) override;
  void on_uart(Time t, int usart, std::uint8_t byte) override;

  // The last `count` accesses (at most kKept), oldest first.
  std::vector<BusAccess> last(std::size_t count) const;
  std::uint64_t total() const { return total_; }

  void set_break(BusMatch match, std::uint16_t value);
  void clear_break() { break_.reset(); }
  // Called on the access that matched the break, with a line saying which.
  std::function<void(const std::string &what)> on_break;

private:
  struct Break
  {
    BusMatch match;
    std::uint16_t value;
  };
  BoardObserver *next_;
  std::array<BusAccess, kKept> ring_{};
  std::uint64_t total_ = 0;
  std::optional<Break> break_;
};

} // namespace sim::debug
