#include "fsmc.h"

namespace sim {

void Fsmc::reset()
{
  bcr_ = 0x30D2; // region 4
  btr_ = bwtr_ = 0x0FFFFFFF;
  clock_on_ = pins_ok_ = usable_ = false;
  arm();
}

void Fsmc::configure(std::uint32_t bcr, std::uint32_t btr, std::uint32_t bwtr)
{
  bcr_ = bcr;
  btr_ = btr;
  bwtr_ = bwtr;
}

void Fsmc::update(bool clock_on, bool pins_ok)
{
  clock_on_ = clock_on;
  pins_ok_ = pins_ok;
  const bool bank_on = bcr_ & 1U;
  usable_ = clock_on && bank_on && pins_ok && device_ != nullptr;
  // Mode A, asynchronous: a write takes ADDSET + DATAST + 1 HCLK cycles, a read
  // ADDSET + DATAST + 2 (the data is sampled two cycles after the strobe phase).
  const std::uint32_t wr = (bcr_ & (1U << 14)) ? bwtr_ : btr_;
  write_cycles_ = (wr & 0xF) + ((wr >> 8) & 0xFF) + 1;
  read_cycles_ = (btr_ & 0xF) + ((btr_ >> 8) & 0xFF) + 2;
  // At a whole HCLK period the cost is a constant; otherwise each access is charged
  // through the core clock's carry (a store: its whole ticks first, the rest after).
  whole_hclk_ = hclk_.period().whole();
  write_cost_ = write_cycles_ * hclk_.whole();
  read_cost_ = whole_hclk_ ? hclk_.period().ticks(read_cycles_) : 0;
  folded_time_ = bus_time();
  folded_writes_ = writes_;
  folded_reads_ = reads_;
  for (int k = 0; k < kBusWorkKinds; ++k)
    work_[std::size_t(k)] = hclk_.period().ticks(work_centicycles_[std::size_t(k)]) / 100;
  write_time_ = hclk_.period().ticks(write_cycles_);
  read_time_ = hclk_.period().ticks(read_cycles_);
  arm();
}

void Fsmc::set_work(const BusWorkTable &centicycles)
{
  work_centicycles_ = centicycles;
  update(clock_on_, pins_ok_);
}

void Fsmc::arm()
{
  const bool fast =
      usable_ && whole_hclk_ && stream_ != nullptr && (observer_ == nullptr || repeats_ != &uncounted_);
  fast_ = fast ? stream_ : &closed_;
}

void Fsmc::store_told(std::uint16_t tag, std::uint16_t value)
{
  if (!whole_hclk_) [[unlikely]]
    clock_.advance(hclk_(write_cycles_) - write_cost_); // write_cost_: its whole ticks
  if (!usable_) [[unlikely]] {
    refused();
    return;
  }
  deliver(tag, value);
}

void Fsmc::deliver(std::uint16_t tag, std::uint16_t value)
{
  const bool data = tag & 0x8000U; // A15: register select high
  if (data && repeats_ != &uncounted_ && repeats_->counts(value))
    ++repeats_->repeats;
  else if (observer_)
    observer_->on_bus(clock_.now(), data ? BusOp::WriteRam : BusOp::WriteReg, value);
  if (!data)
    device_->write_command(value);
  else if (stream_ != nullptr && stream_->room != 0) // watched, the same store as unwatched
    stream_->put(value, clock_.now());
  else
    device_->write_data(value);
  ++writes_;
}

void Fsmc::refused()
{
  // A disabled bank or an unclocked controller answers with a bus error; with the pins
  // not on the bus the cycle runs but reaches nothing.
  if (bus_error()) {
    if (bus_fault)
      bus_fault();
    return;
  }
  ++lost_;
}

bool Fsmc::master_store(std::uint16_t tag, std::uint16_t value)
{
  if (!usable_) {
    lost_ += bus_error() ? 0 : 1;
    return !bus_error();
  }
  deliver(tag, value);
  return true;
}

bool Fsmc::master_load(std::uint16_t tag, std::uint16_t &value)
{
  (void)tag;      // as for the core: register select low reads the same data lines
  value = 0xFFFF; // nothing drives the data lines
  if (!usable_) {
    lost_ += bus_error() ? 0 : 1;
    return !bus_error();
  }
  value = receive();
  return true;
}

std::uint16_t Fsmc::load(std::uint16_t tag)
{
  (void)tag; // a read with register select low reads the same data lines
  clock_.advance((read_cost_ != 0 ? read_cost_ : hclk_(read_cycles_)) + work_[kinds_.next(BusOp::ReadRam, 0)]);
  if (!usable_) {
    refused();
    return 0xFFFF; // nothing drives the data lines
  }
  return receive();
}

std::uint16_t Fsmc::receive()
{
  const std::uint16_t value = device_->read_data();
  ++reads_;
  if (observer_)
    observer_->on_bus(clock_.now(), BusOp::ReadRam, value);
  return value;
}

} // namespace sim
