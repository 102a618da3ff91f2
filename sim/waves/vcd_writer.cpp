#include "vcd_writer.h"

#include <algorithm>
#include <cinttypes>
#include <stdexcept>

#include "sim/core/observer_set.h"

namespace sim {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;

struct Descriptor
{
  const char *name;
  unsigned group;
};

// Names as the schematic calls the lines; the scopes follow the groups.
const Descriptor &describe(VcdWriter::Signal s)
{
  static const std::array<Descriptor, VcdWriter::kSignals> table = [] {
    std::array<Descriptor, VcdWriter::kSignals> t{};
    t[VcdWriter::kNE4] = {"NE4", kVcdBus};
    t[VcdWriter::kNOE] = {"NOE", kVcdBus};
    t[VcdWriter::kNWE] = {"NWE", kVcdBus};
    t[VcdWriter::kA16] = {"A16", kVcdBus};
    t[VcdWriter::kD] = {"D", kVcdVector};
    static const char *const bits[16] = {"D0", "D1", "D2",  "D3",  "D4",  "D5",  "D6",  "D7",
                                         "D8", "D9", "D10", "D11", "D12", "D13", "D14", "D15"};
    for (int i = 0; i < 16; ++i)
      t[VcdWriter::kD0 + i] = {bits[i], kVcdBus};
    t[VcdWriter::kPB0] = {"PB0", kVcdPins};
    t[VcdWriter::kPB1] = {"PB1", kVcdPins};
    t[VcdWriter::kPB13] = {"PB13", kVcdTouch};
    t[VcdWriter::kPB14] = {"PB14", kVcdTouch};
    t[VcdWriter::kPB15] = {"PB15", kVcdTouch};
    t[VcdWriter::kPC4] = {"PC4", kVcdTouch};
    t[VcdWriter::kPC5] = {"PC5", kVcdTouch};
    t[VcdWriter::kTX] = {"TX", kVcdUart};
    return t;
  }();
  return table[s];
}

// Identifier codes: one printable character each, no digit (some readers take a digit
// after a value for part of the value).
char code_of(VcdWriter::Signal s)
{
  const int i = int(s);
  return char(i < 15 ? '!' + i : ':' + (i - 15));
}

struct Scope
{
  const char *name;
  unsigned groups;
  const char *comment;
};
constexpr Scope kScopes[] = {
    {"bus", kVcdBus | kVcdVector, "FSMC bank 1 region 4 to the panel; A16 is the register select"},
    {"pins", kVcdPins, "PB0 backlight, PB1 panel reset"},
    {"touch", kVcdTouch,
     "PB13 clock, PB15 data to the controller, PB14 data from it, PC4 chip select, PC5 pen down"},
    {"uart", kVcdUart, "the console's TX line"},
};

} // namespace

VcdWriter::VcdWriter(const Mcu &mcu, std::FILE *out, VcdConfig config)
    : mcu_(mcu), file_(out), config_(config)
{
  buffer_.reserve(kBufferSize + 256);
  value_[kNE4] = value_[kNOE] = value_[kNWE] = 1;
  value_[kTX] = 1;
  const GpioBank &g = mcu_.gpio;
  value_[kPB0] = g.level(1, 0);
  value_[kPB1] = g.level(1, 1);
  value_[kPB13] = g.level(1, 13);
  value_[kPB14] = g.level(1, 14);
  value_[kPB15] = g.level(1, 15);
  value_[kPC4] = g.level(2, 4);
  value_[kPC5] = g.level(2, 5);
  header();
}

unsigned VcdWriter::observer_kinds() const
{
  unsigned kinds = 0;
  if (config_.groups & kVcdBus)
    kinds |= ObserverSet::kBus;
  if (config_.groups & (kVcdPins | kVcdTouch))
    kinds |= ObserverSet::kPins;
  if (config_.groups & kVcdUart)
    kinds |= ObserverSet::kUart;
  return kinds;
}

bool VcdWriter::wanted(Signal s) const { return (describe(s).group & config_.groups) != 0; }

void VcdWriter::header()
{
  std::string h = "$version paneldemo-sim $end\n$timescale 1 ns $end\n$scope module board $end\n";
  for (const Scope &g : kScopes) {
    if (!(config_.groups & g.groups))
      continue;
    h += std::string("$comment ") + g.name + ": " + g.comment + " $end\n";
    h += std::string("$scope module ") + g.name + " $end\n";
    for (int i = 0; i < kSignals; ++i) {
      const Signal s = Signal(i);
      if (!(describe(s).group & g.groups) || !wanted(s))
        continue;
      h += std::string("$var wire ") + (s == kD ? "16 " : "1 ") + code_of(s) + ' ' + describe(s).name +
           (s == kD ? " [15:0]" : "") + " $end\n";
    }
    h += "$upscope $end\n";
  }
  h += "$upscope $end\n$enddefinitions $end\n";
  out(h.data(), h.size());
}

Time VcdWriter::horizon() const { return std::max(mcu_.fsmc.write_cost(), mcu_.fsmc.read_cost()); }

void VcdWriter::push(Time t, Signal s, std::uint16_t value)
{
  const Change c{t, value, s};
  if (pending_.empty() || pending_.back().t <= t) {
    pending_.push_back(c);
    return;
  }
  // A bus access's strobes, behind the pin changes that came during the access.
  auto at = std::upper_bound(pending_.begin(), pending_.end(), t,
                             [](Time when, const Change &e) { return when < e.t; });
  pending_.insert(at, c);
}

void VcdWriter::on_bus(Time t, BusOp op, std::uint16_t value)
{
  const Fsmc &f = mcu_.fsmc;
  const Period hclk = Period::of(mcu_.rcc.hclk());
  const bool write = op != BusOp::ReadRam;
  const std::uint32_t timing = write && (f.bcr() & (1U << 14)) ? f.bwtr() : f.btr();
  const Time addset = hclk.ticks(timing & 0xFU);
  const Time datast = hclk.ticks((timing & 0xFU) + ((timing >> 8) & 0xFFU)) - addset;
  const Time start = t - std::min(t, write ? f.write_cost() : f.read_cost());
  push(start, kNE4, 0);
  push(start, kA16, op == BusOp::WriteReg ? 0 : 1);
  if (write) {
    // Mode A write: address phase, then the write strobe with the data on the lines for
    // the data phase, one HCLK before the chip select rises.
    push(start + addset, kNWE, 0);
    push(start + addset, kD, value);
    push(start + addset + datast, kNWE, 1);
  } else {
    // Mode A read: the output enable after the address phase; the panel's data stands
    // on the lines by the end of the data phase and is sampled two HCLK later.
    push(start + addset, kNOE, 0);
    push(start + addset + datast, kD, value);
    push(t, kNOE, 1);
  }
  push(t, kNE4, 1);
  // Nothing that comes later starts before the end of this access.
  flush(t);
}

void VcdWriter::on_pin(Time t, char port, int pin, bool level)
{
  Signal s;
  if (port == 'B' && pin == 0)
    s = kPB0;
  else if (port == 'B' && pin == 1)
    s = kPB1;
  else if (port == 'B' && pin >= 13 && pin <= 15)
    s = Signal(kPB13 + (pin - 13));
  else if (port == 'C' && (pin == 4 || pin == 5))
    s = Signal(kPC4 + (pin - 4));
  else
    return;
  push(t, s, level ? 1 : 0);
  // A bus access in progress may still be told, with strobes up to its length back.
  flush(t - std::min(t, horizon()));
}

void VcdWriter::on_uart(Time t, int usart, std::uint8_t byte)
{
  if (usart != config_.console_usart || usart < 0 || std::size_t(usart) >= mcu_.usart.size())
    return;
  const Usart &u = mcu_.usart[std::size_t(usart)];
  const Period bit = Period::of(mcu_.usart_kernel(usart)) * u.brr;
  if (bit.stopped())
    return;
  // The byte waits in the data register while the one before is still on the line.
  const Time start = std::max(t, line_free_at_);
  auto level = [&](Time when, std::uint16_t high) {
    if (high != tx_level_)
      serial_.push_back({when, high, kTX});
    tx_level_ = high;
  };
  level(start, 0); // start bit
  for (int i = 0; i < u.data_bits; ++i)
    level(start + bit.ticks(1 + std::uint64_t(i)),
          std::uint16_t((byte >> i) & 1U));                    // least significant first
  level(start + bit.ticks(1 + std::uint64_t(u.data_bits)), 1); // stop bits
  line_free_at_ = start + bit.ticks(1 + std::uint64_t(u.data_bits + u.stop_bits));
  flush(t - std::min(t, horizon()));
}

void VcdWriter::flush(Time limit)
{
  for (;;) {
    const bool have_main = !pending_.empty() && pending_.front().t <= limit;
    const bool have_serial = !serial_.empty() && serial_.front().t <= limit;
    if (have_main && (!have_serial || pending_.front().t <= serial_.front().t)) {
      emit(pending_.front());
      pending_.pop_front();
    } else if (have_serial) {
      emit(serial_.front());
      serial_.pop_front();
    } else {
      return;
    }
  }
}

void VcdWriter::emit(const Change &c)
{
  const bool shown = wanted(c.signal) || (c.signal == kD && wanted(kD0));
  if (c.t < config_.from || !shown) {
    set_value(c.signal, c.value);
    return;
  }
  if (c.t > config_.to || ended_)
    return;
  if (!started_)
    start_dump();
  if (value_[c.signal] == c.value)
    return;
  write_time(c.t);
  write_value(c.signal, c.value);
}

void VcdWriter::start_dump()
{
  started_ = true;
  write_time(config_.from);
  out("$dumpvars\n", 10);
  for (int i = 0; i < kSignals; ++i)
    if (wanted(Signal(i)))
      write_value(Signal(i), value_[i]); // for the vector, only the vector: no bit changed
  out("$end\n", 5);
}

void VcdWriter::write_time(Time t)
{
  const std::uint64_t ns = to_ns(t);
  if (ns == last_ns_)
    return;
  last_ns_ = ns;
  char line[32];
  const int n = std::snprintf(line, sizeof line, "#%" PRIu64 "\n", ns);
  out(line, std::size_t(n));
}

void VcdWriter::set_value(Signal s, std::uint16_t v)
{
  value_[s] = v;
  if (s == kD)
    for (int b = 0; b < 16; ++b)
      value_[kD0 + b] = std::uint16_t((v >> b) & 1U);
}

void VcdWriter::write_value(Signal s, std::uint16_t v)
{
  const std::uint16_t before = value_[s];
  value_[s] = v;
  ++written_;
  char line[24];
  std::size_t n = 0;
  if (s != kD) {
    line[n++] = v ? '1' : '0';
    line[n++] = code_of(s);
    line[n++] = '\n';
    out(line, n);
    return;
  }
  if (wanted(kD))
    write_vector(v);
  // Each data line also as a wire of its own, for tools that read only 1-bit wires.
  if (wanted(kD0))
    for (int b = 0; b < 16; ++b)
      if (((before ^ v) >> b) & 1U)
        write_value(Signal(kD0 + b), std::uint16_t((v >> b) & 1U));
}

void VcdWriter::write_vector(std::uint16_t v)
{
  char line[24];
  std::size_t n = 0;
  line[n++] = 'b';
  int top = 15;
  while (top > 0 && !((v >> top) & 1U))
    --top;
  for (int b = top; b >= 0; --b)
    line[n++] = ((v >> b) & 1U) ? '1' : '0';
  line[n++] = ' ';
  line[n++] = code_of(kD);
  line[n++] = '\n';
  out(line, n);
}

void VcdWriter::out(const char *text, std::size_t n)
{
  buffer_.append(text, n);
  if (buffer_.size() >= kBufferSize)
    drain();
}

void VcdWriter::drain()
{
  if (!failed_ && !buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
    failed_ = true;
  buffer_.clear();
}

void VcdWriter::finish(Time end)
{
  const Time last = std::min(end, config_.to);
  flush(config_.to);
  if (config_.from <= last) {
    if (!started_)
      start_dump();
    if (to_ns(last) > last_ns_) // queued serial bits may already lie beyond it
      write_time(last);
  }
  ended_ = true;
  drain();
  if (std::fflush(file_) != 0)
    failed_ = true;
  if (failed_)
    throw std::runtime_error("the waveform file could not be written");
}

} // namespace sim
