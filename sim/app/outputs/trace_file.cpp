#include "trace_file.h"

namespace simapp {

// The register accesses into the same writer, in time order with the bus and pins.
class TraceFile::Registers final : public sim::regs::RegisterObserver
{
public:
  explicit Registers(sim::TraceWriter &writer) : writer_(writer) {}
  void on_register(sim::Time t, bool write, std::string_view name, std::uint32_t value) override
  {
    writer_.on_register(t, write, name, value);
  }

private:
  sim::TraceWriter &writer_;
};

TraceFile::TraceFile(const std::string &path, bool all_pins, StopRequest &stop)
    : file_(path, "the trace (--trace)")
{
  std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 20);
  file_.on_failure = [this, &stop] { stop.request(StopRequest::Reason::OutputError, file_.error_text(), 2); };
  writer_ = std::make_unique<sim::TraceWriter>(file_.get(), all_pins);
}

TraceFile::~TraceFile() = default;

bool TraceFile::watch_registers(sim::Board &board)
{
  registers_ = std::make_unique<Registers>(*writer_);
  if (!board.engine().set_register_observer(registers_.get()))
    return false;
  register_board_ = &board;
  return true;
}

void TraceFile::attach(sim::Board &board)
{
  board.add_observer(*writer_);
  board_ = &board;
}

void TraceFile::commit()
{
  // The writer goes before its file closes: it flushes the file as it goes.
  writer_->flush();
  if (register_board_)
    register_board_->engine().set_register_observer(nullptr);
  register_board_ = nullptr;
  if (board_)
    board_->remove_observer(*writer_);
  writer_.reset();
  file_.commit();
}

} // namespace simapp
