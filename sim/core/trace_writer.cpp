#include "trace_writer.h"

#include <cinttypes>

namespace sim {

void TraceWriter::flush_run()
{
  if (run_count_ == 0)
    return;
  if (run_count_ == 1)
    std::fprintf(out_, "%" PRIu64 " W RAM 0x%04X\n", to_ns(run_time_), run_value_);
  else
    std::fprintf(out_, "%" PRIu64 " W RAM 0x%04X x%" PRIu64 "\n", to_ns(run_time_), run_value_, run_count_);
  run_count_ = 0;
  ++lines_;
}

void TraceWriter::flush_text()
{
  if (text_.empty())
    return;
  std::fprintf(out_, "%" PRIu64 " UART \"", to_ns(text_time_));
  for (unsigned char c : text_) {
    if (c == '"' || c == '\\')
      std::fprintf(out_, "\\%c", c);
    else if (c >= 0x20 && c < 0x7F)
      std::fputc(c, out_);
    else
      std::fprintf(out_, "\\x%02X", c);
  }
  std::fputs("\"\n", out_);
  text_.clear();
  ++lines_;
}

void TraceWriter::flush()
{
  flush_run();
  flush_text();
  std::fflush(out_);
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
  std::fprintf(out_, "%" PRIu64 " %s 0x%04X\n", to_ns(t), op == BusOp::WriteReg ? "W REG" : "R RAM", value);
  ++lines_;
}

void TraceWriter::on_pin(Time t, char port, int pin, bool level)
{
  if (!all_pins_ && !(port == 'B' && (pin == 0 || pin == 1)))
    return;
  flush_run();
  flush_text();
  std::fprintf(out_, "%" PRIu64 " PIN P%c%d %d\n", to_ns(t), port, pin, level ? 1 : 0);
  ++lines_;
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
  std::fprintf(out_, "%" PRIu64 " %s %.*s 0x%08X\n", to_ns(t), write ? "WR" : "RD", int(name.size()),
               name.data(), value);
  ++lines_;
}

} // namespace sim
