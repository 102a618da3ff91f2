// One DMA controller's transfers in virtual time, under both families' register models.
//
// Each channel (a stream on the F407) moves its items one at a time; between two items the
// controller serves the channel of the highest priority that has items left (a tie goes to
// the lower number), so a channel of a higher priority started during another's transfer
// takes over after the item in flight. An item is one read of the source and its write
// (with packing, the writes it completes), each access costing the HCLK cycles the bus
// gives for its address; the controller's items follow one another without a gap.
//
// Items whose accesses only a memory sees are moved in batches, whenever someone looks: an
// access to the controller's registers, or the due time of a flag. Items that reach the
// panel's bus or a peripheral are moved each at its own time, so that they interleave with
// the core's accesses as they would on the chip.
#pragma once

#include <array>
#include <cstdint>

#include "sim/core/clock_period.h"
#include "sim/core/virtual_clock.h"

namespace sim {
class Mcu;
class MasterBus;
} // namespace sim

namespace sim::regs {

class DmaTransfers final : private TimedEvent
{
public:
  static constexpr int kMaxChannels = 8;

  enum class Event : std::uint8_t
  {
    Half,     // half of the items moved
    Complete, // all of them: the channel stops
    Error,    // an access no slave took: the channel stops, the item not counted
  };
  class Listener
  {
  public:
    virtual void on_transfer(int channel, Event event) = 0;

  protected:
    ~Listener() = default;
  };

  struct Setup
  {
    std::uint32_t source = 0, destination = 0;
    std::uint8_t source_size = 4, destination_size = 4; // bytes: 1, 2 or 4
    std::uint8_t source_step = 0, destination_step = 0; // bytes after each access; 0: fixed
    std::uint32_t count = 0;                            // items of the source size
    int priority = 0;                                   // higher first
    // The bytes pass through a FIFO (F407): a write of the destination size for each as
    // many bytes read, little-endian. Otherwise (F103) each item read is written, cut to
    // the destination size or zero-extended to it.
    bool pack = false;
  };

  DmaTransfers(Mcu &mcu, Listener &listener);
  ~DmaTransfers();
  DmaTransfers(const DmaTransfers &) = delete;
  DmaTransfers &operator=(const DmaTransfers &) = delete;

  void reset(); // nothing running
  void start(int channel, const Setup &setup);
  void stop(int channel); // disabled by the firmware: no further item
  bool active(int channel) const { return channels_[std::size_t(channel)].active; }
  std::uint32_t remaining(int channel) const { return channels_[std::size_t(channel)].remaining; }
  void sync(); // moves the items due by now

  // When a flag may next rise by time alone (kNever: nothing running).
  Time next_flag() const;
  // When the channel's count may next change by time alone.
  Time next_item(int channel) const;

private:
  struct Channel
  {
    Setup setup;
    bool active = false, half_told = false;
    std::uint32_t remaining = 0;
    std::uint32_t source = 0, destination = 0; // the next accesses
    std::uint64_t fifo = 0;                    // packing: the bytes read and not yet written
    unsigned fill = 0;
  };

  void on_time(Time when) override;
  void catch_up(Time now);
  void step(int channel);
  int pick() const; // the channel to serve next, or -1
  void serve_next(Time now);
  void reschedule();
  std::uint64_t cycles_of(const Channel &c, std::uint64_t items) const; // of its next items
  Time milestone() const;                                               // the served channel's next flag
  bool observed(const Channel &c) const;

  Mcu &mcu_;
  Listener &listener_;
  VirtualClock::Slot slot_;
  std::array<Channel, kMaxChannels> channels_{};
  int served_ = -1;             // the channel whose item is in flight; -1: idle
  Period period_;               // HCLK's, while serving
  Time origin_ = 0;             // items are timed from here: the n-th ends at origin + cycles
  std::uint64_t cycles_ = 0;    // since origin, up to the end of the item in flight
  std::uint64_t in_flight_ = 0; // the cycles of the item in flight
  Time due_ = kNever;           // when it ends
  bool busy_ = false;           // moving items (an item's access to the registers comes back here)
};

} // namespace sim::regs
