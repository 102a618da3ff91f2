// Several observers of the board at once (the trace, a waveform file, a test's recorder),
// each for the kinds of event it wants. A source of events is handed nothing when no
// observer wants its kind, the one observer when only one does, and the set only when
// several do: an unobserved bus access still costs one pointer test.
#pragma once

#include <algorithm>
#include <vector>

#include "bus.h"

namespace sim {

class ObserverSet final : public BoardObserver
{
public:
  enum Kind : unsigned
  {
    kBus = 1,
    kPins = 2,
    kUart = 4,
    kAll = 7,
  };

  // Adding an observer already in the set changes the kinds it wants.
  void add(BoardObserver &observer, unsigned kinds = kAll)
  {
    remove(observer);
    if (kinds & kAll)
      entries_.push_back({&observer, kinds});
    rebuild();
  }
  void remove(BoardObserver &observer)
  {
    std::erase_if(entries_, [&](const Entry &e) { return e.observer == &observer; });
    rebuild();
  }
  void clear()
  {
    entries_.clear();
    rebuild();
  }
  bool empty() const { return entries_.empty(); }

  // What a source of `kind` events is given: nullptr, the one observer, or this set.
  BoardObserver *for_kind(Kind kind)
  {
    const std::vector<BoardObserver *> &list = list_of(kind);
    if (list.empty())
      return nullptr;
    return list.size() == 1 ? list.front() : this;
  }

  void on_bus(Time t, BusOp op, std::uint16_t value) override
  {
    for (BoardObserver *o : bus_)
      o->on_bus(t, op, value);
  }
  void on_pin(Time t, char port, int pin, bool level) override
  {
    for (BoardObserver *o : pins_)
      o->on_pin(t, port, pin, level);
  }
  void on_uart(Time t, int usart, std::uint8_t byte) override
  {
    for (BoardObserver *o : uart_)
      o->on_uart(t, usart, byte);
  }

private:
  struct Entry
  {
    BoardObserver *observer;
    unsigned kinds;
  };
  const std::vector<BoardObserver *> &list_of(Kind kind) const
  {
    return kind == kBus ? bus_ : kind == kPins ? pins_ : uart_;
  }
  void rebuild()
  {
    bus_.clear();
    pins_.clear();
    uart_.clear();
    for (const Entry &e : entries_) {
      if (e.kinds & kBus)
        bus_.push_back(e.observer);
      if (e.kinds & kPins)
        pins_.push_back(e.observer);
      if (e.kinds & kUart)
        uart_.push_back(e.observer);
    }
  }

  std::vector<Entry> entries_;
  std::vector<BoardObserver *> bus_, pins_, uart_;
};

} // namespace sim
