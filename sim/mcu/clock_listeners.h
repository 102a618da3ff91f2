// Models told after any change of the clock tree: a source, a divider, a peripheral clock
// enable, the backup domain's clock selection. Each recomputes the clocks it counts, folding
// what happened up to the change in at the old rate.
#pragma once

#include <algorithm>
#include <vector>

namespace sim {

class ClockListener
{
public:
  virtual void on_clocks() = 0;

protected:
  ~ClockListener() = default;
};

class ClockListeners
{
public:
  void add(ClockListener &l) { list_.push_back(&l); }
  void remove(ClockListener &l) { list_.erase(std::remove(list_.begin(), list_.end(), &l), list_.end()); }
  void notify() const
  {
    for (ClockListener *l : list_)
      l->on_clocks();
  }

private:
  std::vector<ClockListener *> list_;
};

} // namespace sim
