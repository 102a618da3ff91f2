/*
 * Delivers timed events in order of due time, each to the handler in its slot. Scheduling and
 * detaching edit the slot table and refresh next_due_, the cached earliest due time. While that
 * lies ahead, advance() moves the time without scanning the table.
 */
#include "virtual_clock.h"

#include <stdexcept>

namespace sim {

VirtualClock::Slot VirtualClock::attach(TimedEvent &handler)
{
  for (Slot i = 0; i < kSlots; ++i) {
    if (slots_[i].handler == nullptr) {
      slots_[i] = Entry{&handler, kNever};
      return i;
    }
  }
  throw std::logic_error("virtual clock: all event slots are taken");
}

void VirtualClock::detach(Slot slot)
{
  slots_[slot] = Entry{};
  recompute_next();
}

void VirtualClock::schedule(Slot slot, Time when)
{
  slots_[slot].due = when;
  recompute_next();
}

void VirtualClock::recompute_next()
{
  Time next = kNever;
  for (const Entry &e : slots_)
    if (e.handler && e.due < next)
      next = e.due;
  next_due_ = next;
}

void VirtualClock::run_until(Time target)
{
  // Each handler sees the time at which it falls due; it may reschedule itself or others.
  while (next_due_ <= target) {
    Slot first = -1;
    for (Slot i = 0; i < kSlots; ++i)
      if (slots_[i].handler && slots_[i].due == next_due_) {
        first = i;
        break;
      }
    Entry &e = slots_[first];
    if (next_due_ > now_)
      now_ = next_due_;
    // Cleared before the call, so an event fires once unless its handler schedules it again;
    // clearing afterwards would wipe that new time.
    e.due = kNever;
    recompute_next();
    e.handler->on_time(now_);
  }
  if (target > now_)
    now_ = target;
}

bool VirtualClock::advance_to_next_event()
{
  if (next_due_ == kNever)
    return false;
  wait_to(next_due_ > now_ ? next_due_ : now_);
  // An overdue event gives wait_to() nothing to advance, so it is delivered here.
  if (next_due_ <= now_)
    run_until(now_);
  return true;
}

} // namespace sim
