#include "trace_file.h"

#include <stdexcept>

namespace simapp {

TraceFile::TraceFile(const std::string &path, bool all_pins, sim::Board &board)
    : file_(std::fopen(path.c_str(), "w"), std::fclose)
{
  if (!file_)
    throw std::runtime_error(path + ": cannot write the trace");
  std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 20);
  writer_ = std::make_unique<sim::TraceWriter>(file_.get(), all_pins);
  board.set_observer(writer_.get());
}

} // namespace simapp
