// --trace FILE: the trace writer on its file, watching the board.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "sim/board/board.h"
#include "sim/core/trace_writer.h"

namespace simapp {

class TraceFile
{
public:
  // Opens `path` and makes the writer the board's observer; throws when it cannot.
  TraceFile(const std::string &path, bool all_pins, sim::Board &board);
  ~TraceFile();
  TraceFile(const TraceFile &) = delete;
  TraceFile &operator=(const TraceFile &) = delete;
  void flush() { writer_->flush(); }
  // Also every peripheral register access; false when the board's engine has none.
  bool watch_registers();

private:
  class Registers;
  sim::Board &board_;
  std::unique_ptr<Registers> registers_;
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> file_;
  std::unique_ptr<sim::TraceWriter> writer_;
};

} // namespace simapp
