#include "trace_file.h"

#include <stdexcept>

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

TraceFile::TraceFile(const std::string &path, bool all_pins, sim::Board &board)
    : board_(board), file_(std::fopen(path.c_str(), "w"), std::fclose)
{
  if (!file_)
    throw std::runtime_error(path + ": cannot write the trace");
  std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 20);
  writer_ = std::make_unique<sim::TraceWriter>(file_.get(), all_pins);
  board.add_observer(*writer_);
}

TraceFile::~TraceFile()
{
  if (registers_)
    board_.engine().set_register_observer(nullptr);
}

bool TraceFile::watch_registers()
{
  registers_ = std::make_unique<Registers>(*writer_);
  return board_.engine().set_register_observer(registers_.get());
}

} // namespace simapp
