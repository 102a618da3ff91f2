// The external-memory controller's bank with the panel on it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "sim/core/bus.h"
#include "sim/core/clock_period.h"
#include "sim/core/virtual_clock.h"

namespace sim {

// The core's work before a bus access, by the access's kind: what the native build charges
// for the firmware's own instructions around its stores and loads (the image engine counts
// them itself and sets none). A data store repeats when it stores the previous data store's
// word; the repeats of a long run are a fill loop's, those of a short one a text's or a
// shape's background, whose loops do more a word.
enum BusWork : int
{
  kWorkCommand, // a store with register select low
  kWorkFill,    // a data store repeating the previous word, kFillRun or more in a run
  kWorkRepeat,  // a data store repeating the previous word, early in its run
  kWorkData,    // a data store of a new word
  kWorkRead,    // a load
  kBusWorkKinds,
};
inline constexpr const char *kBusWorkNames[kBusWorkKinds] = {"command store", "data store in a fill",
                                                             "data store, a short repeat",
                                                             "data store of a new word", "load"};
inline constexpr std::uint32_t kFillRun = 32;

// The kinds of a sequence of accesses, as the bus charges them.
class BusWorkKinds
{
public:
  BusWork next(BusOp op, std::uint16_t value)
  {
    if (op == BusOp::WriteReg)
      return kWorkCommand;
    if (op == BusOp::ReadRam)
      return kWorkRead;
    run_ = value == last_ ? run_ + 1 : 0;
    last_ = value;
    return run_ >= kFillRun ? kWorkFill : run_ != 0 ? kWorkRepeat : kWorkData;
  }

private:
  std::uint32_t last_ = 0x10000; // no word: the first store is a new one
  std::uint32_t run_ = 0;
};

// In hundredths of a core cycle, by kind.
using BusWorkTable = std::array<std::uint32_t, kBusWorkKinds>;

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

  // The core's work charged before each kind of access (kept across resets).
  void set_work(const BusWorkTable &centicycles);
  const BusWorkTable &work() const { return work_centicycles_; }

  // One access on the bus, in program order, its time charged first.
  void store(std::uint16_t tag, std::uint16_t value)
  {
    clock_.advance(write_cost_ +
                   work_[kinds_.next(tag & 0x8000U ? BusOp::WriteRam : BusOp::WriteReg, value)]);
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
  BusWorkTable work_centicycles_{};
  std::array<Time, kBusWorkKinds> work_{}; // in ticks at the present core clock
  BusWorkKinds kinds_;
  // bus_time(): the accesses before the last change of the bus cycles, folded.
  Time folded_time_ = 0, write_time_ = 0, read_time_ = 0;
  std::uint64_t folded_writes_ = 0, folded_reads_ = 0;
};

} // namespace sim
