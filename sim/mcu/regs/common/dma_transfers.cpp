/*
 * Moves DMA items lazily in virtual time: sync() and the clock's on_time() both run catch_up(),
 * which calls step() for each item whose end has come and then picks the channel of the next one.
 * The channels share a single item in flight, which ends cycles_ HCLK periods after origin_.
 * Afterwards reschedule() books the one clock slot for the next item or the next flag. A step can
 * call back into these methods through the bus or the listener, so busy_ marks a run in progress.
 */
#include "dma_transfers.h"

#include <algorithm>

#include "sim/mcu/master_bus.h"
#include "sim/mcu/mcu.h"

namespace sim::regs {
namespace {

// Rounds down to a multiple of size, which must be a power of two: 0x20000003 with size 2 gives
// 0x20000002.
std::uint32_t aligned(std::uint32_t address, unsigned size) { return address & ~(size - 1U); }
std::uint32_t low_bytes(std::uint64_t value, unsigned size)
{
  // Size 4 is handled apart because shifting a 32-bit one by 32 is undefined.
  return size >= 4 ? std::uint32_t(value) : std::uint32_t(value) & ((1U << (8 * size)) - 1U);
}

} // namespace

DmaTransfers::DmaTransfers(Mcu &mcu, Listener &listener)
    : mcu_(mcu), listener_(listener), slot_(mcu.clock().attach(*this))
{
}

DmaTransfers::~DmaTransfers() { mcu_.clock().detach(slot_); }

// Items due but not yet moved are dropped, as no sync() comes first. The timing fields may keep
// old values, since serve_next() sets them before they are used again.
void DmaTransfers::reset()
{
  channels_ = {};
  served_ = -1;
  due_ = kNever;
  mcu_.clock().cancel(slot_);
}

void DmaTransfers::start(int channel, const Setup &setup)
{
  // Items already due must move under the old setup before it is overwritten.
  sync();
  Channel &c = channels_[std::size_t(channel)];
  c = Channel{};
  c.setup = setup;
  c.active = setup.count != 0;
  c.remaining = setup.count;
  c.source = setup.source;
  c.destination = setup.destination;
  if (served_ < 0)
    serve_next(mcu_.clock().now());
  reschedule();
}

void DmaTransfers::stop(int channel)
{
  sync();
  channels_[std::size_t(channel)].active = false;
  if (served_ == channel) { // the item in flight is dropped
    served_ = -1;
    serve_next(mcu_.clock().now());
  }
  reschedule();
}

void DmaTransfers::sync()
{
  if (busy_)
    return;
  // served_ and due_ still describe the current item while step() runs, so a nested catch_up()
  // would move it a second time.
  busy_ = true;
  catch_up(mcu_.clock().now());
  busy_ = false;
  reschedule();
}

void DmaTransfers::on_time(Time when)
{
  if (busy_)
    return; // the run that is moving items schedules the next
  busy_ = true;
  catch_up(when);
  busy_ = false;
  reschedule();
}

void DmaTransfers::catch_up(Time now)
{
  while (served_ >= 0 && due_ <= now) {
    step(served_);
    // The next item, of whichever channel wins now, follows this one's end.
    served_ = pick();
    if (served_ < 0) {
      due_ = kNever;
      break;
    }
    in_flight_ = cycles_of(channels_[std::size_t(served_)], 1);
    cycles_ += in_flight_;
    // Counting from origin_ rather than adding up item times keeps any rounding in ticks() from
    // accumulating.
    due_ = origin_ + period_.ticks(cycles_);
  }
  // A new HCLK: the item in flight ends at the new rate from now.
  const Period hclk = Period::of(mcu_.rcc.hclk());
  if (served_ >= 0 && hclk != period_) {
    period_ = hclk;
    origin_ = now;
    cycles_ = in_flight_;
    due_ = origin_ + period_.ticks(cycles_);
  }
}

int DmaTransfers::pick() const
{
  int best = -1;
  for (int i = 0; i < kMaxChannels; ++i) {
    const Channel &c = channels_[std::size_t(i)];
    if (c.active && (best < 0 || c.setup.priority > channels_[std::size_t(best)].setup.priority))
      best = i;
  }
  return best;
}

// The idle controller starts on the channel that wins, from now.
void DmaTransfers::serve_next(Time now)
{
  served_ = pick();
  if (served_ < 0) {
    due_ = kNever;
    return;
  }
  period_ = Period::of(mcu_.rcc.hclk());
  origin_ = now;
  in_flight_ = cycles_of(channels_[std::size_t(served_)], 1);
  cycles_ = in_flight_;
  due_ = origin_ + period_.ticks(cycles_);
}

void DmaTransfers::step(int channel)
{
  Channel &c = channels_[std::size_t(channel)];
  const Setup &s = c.setup;
  MasterBus *bus = mcu_.master_bus;
  const auto fail = [&] {
    c.active = false;
    listener_.on_transfer(channel, Event::Error);
  };
  std::uint32_t value = 0;
  if (bus == nullptr || !bus->master_read(aligned(c.source, s.source_size), s.source_size, value))
    return fail();
  c.source += s.source_step;
  if (!s.pack) {
    if (!bus->master_write(aligned(c.destination, s.destination_size), s.destination_size,
                           low_bytes(value, s.source_size) & low_bytes(~0ULL, s.destination_size)))
      return fail();
    c.destination += s.destination_step;
  } else {
    // Fewer than four bytes wait here before a read adds at most four, so 64 bits suffice. With
    // 1-byte reads and 4-byte writes, the fourth read completes a write.
    c.fifo |= std::uint64_t(low_bytes(value, s.source_size)) << (8 * c.fill);
    c.fill += s.source_size;
    while (c.fill >= s.destination_size) {
      if (!bus->master_write(aligned(c.destination, s.destination_size), s.destination_size,
                             low_bytes(c.fifo, s.destination_size)))
        return fail();
      c.fifo >>= 8 * s.destination_size;
      c.fill -= s.destination_size;
      c.destination += s.destination_step;
    }
  }
  --c.remaining;
  if (!c.half_told && c.remaining <= s.count / 2) {
    c.half_told = true;
    listener_.on_transfer(channel, Event::Half);
  }
  if (c.remaining == 0) {
    // Cleared before the listener is told, so that a start() from the callback is not undone.
    c.active = false;
    listener_.on_transfer(channel, Event::Complete);
  }
}

std::uint64_t DmaTransfers::cycles_of(const Channel &c, std::uint64_t items) const
{
  const Setup &s = c.setup;
  const MasterBus *bus = mcu_.master_bus;
  const std::uint64_t read = bus ? bus->master_cycles(c.source, s.source_size, false) : 1;
  const std::uint64_t write = bus ? bus->master_cycles(c.destination, s.destination_size, true) : 1;
  if (!s.pack)
    return items * (read + write);
  // Bytes already waiting count too: with fill 3, one more 1-byte read makes (3 + 1) / 4 = 1
  // write, but with fill 0 it makes none.
  const std::uint64_t writes = (c.fill + items * s.source_size) / s.destination_size;
  return items * read + writes * write;
}

bool DmaTransfers::observed(const Channel &c) const
{
  const MasterBus *bus = mcu_.master_bus;
  return bus != nullptr && (bus->master_observed(c.source) || bus->master_observed(c.destination));
}

Time DmaTransfers::milestone() const
{
  if (served_ < 0)
    return kNever;
  const Channel &c = channels_[std::size_t(served_)];
  // For a count of 5 the half flag rises when 2 items remain, so 3 items lead to it from the
  // start.
  const std::uint32_t to_half = c.half_told ? c.remaining : c.remaining - c.setup.count / 2;
  const std::uint64_t items = std::max<std::uint32_t>(std::min(to_half, c.remaining), 1);
  // cycles_ already includes the item in flight, which is also the first of `items`, so it is
  // taken out once.
  return origin_ + period_.ticks(cycles_ - in_flight_ + cycles_of(c, items));
}

void DmaTransfers::reschedule()
{
  if (busy_)
    return;
  if (served_ < 0) {
    mcu_.clock().cancel(slot_);
    return;
  }
  const Time now = mcu_.clock().now();
  const Time when = observed(channels_[std::size_t(served_)]) ? due_ : milestone();
  mcu_.clock().schedule(slot_, std::max(when, now));
}

Time DmaTransfers::next_flag() const { return milestone(); }

Time DmaTransfers::next_item(int channel) const
{
  if (channel == served_)
    return due_;
  // A waiting channel moves once the served one is done.
  return channels_[std::size_t(channel)].active ? milestone() : kNever;
}

} // namespace sim::regs
