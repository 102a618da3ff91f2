#include "trace_writer.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Two hexadecimal digits of every byte, so that a word takes two copies.
struct HexPairs
{
  char text[512];
  constexpr HexPairs() : text()
  {
    for (int b = 0; b < 256; ++b) {
      text[2 * b] = kHexDigits[b >> 4];
      text[2 * b + 1] = kHexDigits[b & 0xF];
    }
  }
};
constexpr HexPairs kHexPairs;

// The formatting works on a local cursor: stores through a char pointer may alias anything,
// so the writer's own members would be reloaded after each character.
char *hex4(char *p, std::uint16_t value)
{
  p[0] = '0';
  p[1] = 'x';
  std::memcpy(p + 2, &kHexPairs.text[2 * (value >> 8)], 2);
  std::memcpy(p + 4, &kHexPairs.text[2 * (value & 0xFFU)], 2);
  return p + 6;
}

// A string literal without its terminator, copied with a size the compiler knows.
template <std::size_t N> char *literal(char *p, const char (&s)[N])
{
  std::memcpy(p, s, N - 1);
  return p + (N - 1);
}

constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324"
                          "25262728293031323334353637383940414243444546474849"
                          "50515253545556575859606162636465666768697071727374"
                          "75767778798081828384858687888990919293949596979899";

char *decimal(char *p, std::uint64_t value)
{
  int digits = 1;
  for (std::uint64_t v = value; v >= 10; v /= 10)
    ++digits;
  char *const end = p + digits;
  char *q = end;
  while (value >= 100) {
    q -= 2;
    std::memcpy(q, &kPairs[2 * (value % 100)], 2);
    value /= 100;
  }
  if (value >= 10)
    std::memcpy(q - 2, &kPairs[2 * value], 2);
  else
    q[-1] = char('0' + value);
  return end;
}

} // namespace

TraceWriter::TraceWriter(std::FILE *out, bool all_pins)
    : out_(out), all_pins_(all_pins), buffer_(std::make_unique<char[]>(kBuffer))
{
}

void TraceWriter::write_out()
{
  if (used_ != 0 && !failed_ && std::fwrite(buffer_.get(), 1, used_, out_) != used_)
    failed_ = true;
  used_ = 0;
}

void TraceWriter::put(const char *text)
{
  const std::size_t n = std::strlen(text);
  std::memcpy(&buffer_[used_], text, n);
  used_ += n;
}

void TraceWriter::put_hex8(std::uint32_t value)
{
  char *p = hex4(&buffer_[used_], std::uint16_t(value >> 16));
  for (int shift = 12; shift >= 0; shift -= 4)
    *p++ = kHexDigits[(value >> shift) & 0xFU];
  used_ = std::size_t(p - buffer_.get());
}

void TraceWriter::put_text(std::string_view text)
{
  while (!text.empty()) {
    if (used_ == kBuffer)
      write_out();
    const std::size_t n = std::min(text.size(), kBuffer - used_);
    std::memcpy(&buffer_[used_], text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void TraceWriter::put_decimal(std::uint64_t value)
{
  used_ = std::size_t(decimal(&buffer_[used_], value) - buffer_.get());
}

void TraceWriter::begin_line(Time t) { used_ = std::size_t(line_at(t) - buffer_.get()); }

inline char *TraceWriter::line_at(Time t)
{
  if (kBuffer - used_ < kLongestLine) [[unlikely]]
    write_out();
  ++lines_;
  // Consecutive lines share all but the last few digits of their time: the millisecond
  // part is formatted once for all the lines within one millisecond. A millisecond is a
  // whole number of clock ticks, so the nanoseconds below it come from the ticks below it.
  constexpr Time kTicksPerMs = kReferenceHz / 1000;
  static_assert(kTicksPerMs * 1000 == kReferenceHz && kTicksPerMs <= 0xFFFFFFFFU);
  const std::uint64_t ms = t / kTicksPerMs;
  char *p = &buffer_[used_];
  if (ms == 0) [[unlikely]] {
    p = decimal(p, to_ns(t));
  } else {
    if (ms != ms_) {
      ms_ = ms;
      ms_digits_ = std::uint8_t(decimal(ms_text_, ms) - ms_text_);
    }
    std::memcpy(p, ms_text_, sizeof ms_text_); // the line has room; the rest is overwritten
    p += ms_digits_;
    const Time ticks = t - ms * kTicksPerMs;                              // below a millisecond
    const auto below = std::uint32_t(ticks) / std::uint32_t(kTicksPerNs); // ticks fit 32 bits
    std::memcpy(p, &kPairs[2 * (below / 10000U)], 2);
    std::memcpy(p + 2, &kPairs[2 * (below / 100U % 100U)], 2);
    std::memcpy(p + 4, &kPairs[2 * (below % 100U)], 2);
    p += 6;
  }
  *p++ = ' ';
  return p;
}

void TraceWriter::flush_run()
{
  if (run_count_ == 0)
    return;
  run_count_ += repeats_.repeats;
  repeats_.close();
  char *p = literal(line_at(run_time_), "W RAM ");
  p = hex4(p, run_value_);
  if (run_count_ != 1) {
    p = literal(p, " x");
    p = decimal(p, run_count_);
  }
  *p++ = '\n';
  used_ = std::size_t(p - buffer_.get());
  run_count_ = 0;
}

void TraceWriter::flush_text()
{
  if (text_.empty())
    return;
  begin_line(text_time_);
  put("UART \"");
  for (unsigned char c : text_) {
    if (kBuffer - used_ < 8)
      write_out();
    if (c == '"' || c == '\\') {
      put('\\');
      put(char(c));
    } else if (c >= 0x20 && c < 0x7F) {
      put(char(c));
    } else {
      put('\\');
      put('x');
      put(kHexDigits[c >> 4]);
      put(kHexDigits[c & 0xFU]);
    }
  }
  if (kBuffer - used_ < 2)
    write_out();
  put("\"\n");
  text_.clear();
}

void TraceWriter::flush()
{
  flush_run();
  flush_text();
  write_out();
  if (std::fflush(out_) != 0)
    failed_ = true;
}

void TraceWriter::on_bus(Time t, BusOp op, std::uint16_t value)
{
  // Most stores repeat the one before (a clear, a filled shape); a run means no text waits.
  if (op == BusOp::WriteRam && run_count_ != 0 && value == run_value_) [[likely]] {
    ++run_count_;
    return;
  }
  flush_text();
  if (op == BusOp::WriteRam) {
    flush_run();
    run_time_ = t;
    run_value_ = value;
    run_count_ = 1;
    repeats_.open(value);
    return;
  }
  flush_run();
  char *p = line_at(t);
  p = op == BusOp::WriteReg ? literal(p, "W REG ") : literal(p, "R RAM ");
  p = hex4(p, value);
  *p++ = '\n';
  used_ = std::size_t(p - buffer_.get());
}

void TraceWriter::on_pin(Time t, char port, int pin, bool level)
{
  if (!all_pins_ && !(port == 'B' && (pin == 0 || pin == 1)))
    return;
  flush_run();
  flush_text();
  begin_line(t);
  put("PIN P");
  put(port);
  put_decimal(std::uint64_t(pin));
  put(' ');
  put(level ? '1' : '0');
  put('\n');
}

void TraceWriter::on_uart(Time t, int usart, std::uint8_t byte)
{
  flush_run();
  // A line holds bytes that followed each other at one pace, so that each byte's time is
  // the line's plus its place times the pace; the slowest line (1200 baud) sends a byte
  // in 8.3 ms. A pause or another port starts a new line.
  if (!text_.empty()) {
    const Time gap = t - text_last_;
    const bool same_pace = text_.size() == 1 ? gap <= kSlowestByte : gap <= text_pace_ + text_pace_ / 4;
    if (usart != text_usart_ || !same_pace)
      flush_text();
    else if (text_.size() == 1)
      text_pace_ = gap;
  }
  if (text_.empty()) {
    text_time_ = t;
    text_usart_ = usart;
  }
  text_last_ = t;
  text_.push_back(char(byte));
}

void TraceWriter::on_register(Time t, bool write, std::string_view name, std::uint32_t value)
{
  flush_run();
  flush_text();
  if (name.empty())
    name = "?";
  begin_line(t);
  put(write ? "WR " : "RD ");
  put_text(name);
  if (kBuffer - used_ < kLongestLine)
    write_out();
  put(' ');
  put_hex8(value);
  put('\n');
}

} // namespace sim
