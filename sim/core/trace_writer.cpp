#include "trace_writer.h"

#include <algorithm>
#include <cstring>

namespace sim {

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

void TraceWriter::put_hex4(std::uint16_t value)
{
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char *p = &buffer_[used_];
  p[0] = '0';
  p[1] = 'x';
  for (int i = 0; i < 4; ++i)
    p[2 + i] = kDigits[(value >> (12 - 4 * i)) & 0xFU];
  used_ += 6;
}

void TraceWriter::put_hex8(std::uint32_t value)
{
  put_hex4(std::uint16_t(value >> 16));
  put_hex4(std::uint16_t(value));
  std::memmove(&buffer_[used_ - 6], &buffer_[used_ - 4], 4); // one 0x only
  used_ -= 2;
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
  char digits[20];
  int n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n != 0)
    put(digits[--n]);
}

void TraceWriter::begin_line(Time t)
{
  if (kBuffer - used_ < kLongestLine)
    write_out();
  put_decimal(to_ns(t));
  put(' ');
  ++lines_;
}

void TraceWriter::flush_run()
{
  if (run_count_ == 0)
    return;
  begin_line(run_time_);
  put("W RAM ");
  put_hex4(run_value_);
  if (run_count_ != 1) {
    put(" x");
    put_decimal(run_count_);
  }
  put('\n');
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
      static constexpr char kDigits[] = "0123456789ABCDEF";
      put('\\');
      put('x');
      put(kDigits[c >> 4]);
      put(kDigits[c & 0xFU]);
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
  flush_text();
  if (op == BusOp::WriteRam) {
    if (run_count_ != 0 && value == run_value_) {
      ++run_count_;
      return;
    }
    flush_run();
    run_time_ = t;
    run_value_ = value;
    run_count_ = 1;
    return;
  }
  flush_run();
  begin_line(t);
  put(op == BusOp::WriteReg ? "W REG " : "R RAM ");
  put_hex4(value);
  put('\n');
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

void TraceWriter::on_uart(Time t, int, std::uint8_t byte)
{
  flush_run();
  if (text_.empty())
    text_time_ = t;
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
