/*
 * Keeps a level and a possible rise time for each interrupt line and passes rising edges and
 * pulses to the sink. The earliest rise time is the one event held in the clock; when it fires,
 * on_time() raises the due lines through set(), and reschedule() moves the event to the next.
 */
#include "interrupt_lines.h"

namespace sim {

InterruptLines::InterruptLines(VirtualClock &clock) : clock_(clock), slot_(clock.attach(*this))
{
  due_.fill(kNever);
}

InterruptLines::~InterruptLines() { clock_.detach(slot_); }

void InterruptLines::reset()
{
  levels_.fill(0);
  due_.fill(kNever);
  clock_.cancel(slot_);
}

void InterruptLines::set(int line, bool high)
{
  if (line < 0 || line >= kLines)
    return;
  const std::size_t i = std::size_t(line);
  if (due_[i] != kNever) {
    due_[i] = kNever;
    reschedule();
  }
  const std::uint32_t bit = 1U << (line % 32);
  std::uint32_t &word = levels_[i / 32];
  const bool rising = high && !(word & bit);
  // Stored before the sink is called, so high() already answers true there; a line that was high
  // makes no new request.
  word = high ? word | bit : word & ~bit;
  if (rising && sink_)
    sink_->on_request(line);
}

void InterruptLines::raise_at(int line, Time when)
{
  if (line < 0 || line >= kLines)
    return;
  if (when != kNever && when <= clock_.now()) {
    set(line, true);
    return;
  }
  due_[std::size_t(line)] = when;
  reschedule();
}

void InterruptLines::pulse(int line)
{
  if (line >= 0 && line < kLines && sink_)
    sink_->on_request(line);
}

void InterruptLines::on_time(Time when)
{
  for (int line = 0; line < kLines; ++line)
    if (due_[std::size_t(line)] <= when)
      set(line, true); // drops the schedule
  reschedule();
}

void InterruptLines::reschedule()
{
  Time next = kNever;
  for (const Time t : due_)
    next = t < next ? t : next;
  if (next != clock_.due(slot_))
    clock_.schedule(slot_, next);
}

} // namespace sim
