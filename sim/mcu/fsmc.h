// The external-memory controller's bank with the panel on it.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/core/bus.h"
#include "sim/core/clock_period.h"
#include "sim/core/virtual_clock.h"

namespace sim {

// External-memory controller, NOR/SRAM bank 1 region 4, with the panel on it.
class Fsmc
{
public:
  // `hclk` charges the bus cycles, carrying the fractions of a tick as the core's do.
  Fsmc(VirtualClock &clock, CycleCharge &hclk) : clock_(clock), hclk_(hclk) {}
  Fsmc(const Fsmc &) = delete; // the fast path points into itself
  Fsmc &operator=(const Fsmc &) = delete;
  void reset();
  void configure(std::uint32_t bcr, std::uint32_t btr, std::uint32_t bwtr);
  std::uint32_t bcr() const { return bcr_; }
  std::uint32_t btr() const { return btr_; }
  std::uint32_t bwtr() const { return bwtr_; }
  // Recomputed whenever clocks, pins or the bank change.
  void update(bool clock_on, bool pins_ok);
  Time write_cost() const { return hclk_.period().ticks(write_cycles_); }
  Time read_cost() const { return hclk_.period().ticks(read_cycles_); }

  // `stream`, when the device has one, takes its data stores inline.
  void attach(BusDevice *device, DataStream *stream = nullptr)
  {
    device_ = device;
    stream_ = stream;
    arm();
  }
  void set_observer(BoardObserver *observer)
  {
    observer_ = observer;
    RepeatCount *count = observer ? observer->repeat_count() : nullptr;
    repeats_ = count ? count : &uncounted_;
    arm();
  }
  std::function<void()> bus_fault; // an access the bank cannot take

  // One access on the bus, in program order, its time charged first.
  void store(std::uint16_t tag, std::uint16_t value)
  {
    clock_.advance(write_cost_);
    // The common case: A15 high (a data store), the bank usable, the device's row open
    // (`fast_` has no room unless the last two hold and nobody watches but an observer
    // that counts repeats), and the word one that needs no telling: any word when nobody
    // counts (the bus's own count), else a repeat of the observer's open run. At an HCLK of
    // a fractional period there is never room: store_told charges the fraction.
    const std::uint32_t room = fast_->room & (0U - (std::uint32_t(tag) >> 15));
    // One test for both: room above zero, the mismatch (shifted above any room) zero.
    if (std::uint64_t(room) > std::uint64_t(repeats_->mismatch(value)) << 32) [[likely]] {
      ++repeats_->repeats;
      fast_->put(value, clock_.now());
      ++writes_;
      return;
    }
    store_told(tag, value);
  }
  std::uint16_t load(std::uint16_t tag);
  // The same accesses by another bus master (a DMA controller) at the present time, which
  // its own schedule has charged; false: the bank answers with a bus error.
  bool master_store(std::uint16_t tag, std::uint16_t value);
  bool master_load(std::uint16_t tag, std::uint16_t &value);
  std::uint32_t write_cycles() const { return write_cycles_; } // HCLK cycles of one access
  std::uint32_t read_cycles() const { return read_cycles_; }
  std::uint64_t writes() const { return writes_; }
  // The bus cycles' time of every access so far (the board-time report's bus share).
  Time bus_time() const
  {
    return folded_time_ + (writes_ - folded_writes_) * write_time_ + (reads_ - folded_reads_) * read_time_;
  }
  std::uint64_t reads() const { return reads_; }
  std::uint64_t lost() const { return lost_; }

private:
  void store_told(std::uint16_t tag, std::uint16_t value); // every store but a counted repeat
  void deliver(std::uint16_t tag, std::uint16_t value);    // to the device, its time charged
  std::uint16_t receive();
  void refused();
  bool bus_error() const { return !clock_on_ || !(bcr_ & 1U); } // of an access the bank refuses
  void arm(); // after any change of the bank, the device or the observer
  VirtualClock &clock_;
  CycleCharge &hclk_;
  BusDevice *device_ = nullptr;
  DataStream *stream_ = nullptr;
  DataStream closed_{};         // never any room
  DataStream *fast_ = &closed_; // the stream while nobody watches or an observer counts repeats
  BoardObserver *observer_ = nullptr;
  RepeatCount uncounted_{0, 0, 0};     // counts every word, for nobody
  RepeatCount *repeats_ = &uncounted_; // the observer's, when it folds repeated data stores
  std::uint32_t bcr_ = 0x30D2, btr_ = 0x0FFFFFFF, bwtr_ = 0x0FFFFFFF; // reset values
  bool clock_on_ = false, pins_ok_ = false;
  bool usable_ = false;
  std::uint32_t write_cycles_ = 0, read_cycles_ = 0;
  Time write_cost_ = 0; // the whole ticks of a write's cycles
  Time read_cost_ = 0;  // a read's ticks at a whole HCLK period, else 0
  bool whole_hclk_ = true;
  std::uint64_t writes_ = 0, reads_ = 0, lost_ = 0;
  // bus_time(): the accesses before the last change of the bus cycles, folded.
  Time folded_time_ = 0, write_time_ = 0, read_time_ = 0;
  std::uint64_t folded_writes_ = 0, folded_reads_ = 0;
};

} // namespace sim
