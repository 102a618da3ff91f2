// --trace FILE: the trace writer on its file, watching the board. A failed write stops
// the run at its next event as an output error.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "atomic_file.h"
#include "sim/app/run/stop_request.h"
#include "sim/board/board.h"
#include "sim/core/trace_writer.h"

namespace simapp {

class TraceFile
{
public:
  // Opens (a temporary file for) `path`; throws OutputError when it cannot.
  TraceFile(const std::string &path, bool all_pins, StopRequest &stop);
  ~TraceFile();
  TraceFile(const TraceFile &) = delete;
  TraceFile &operator=(const TraceFile &) = delete;
  // Makes the writer one of the board's observers, until commit(). An earlier trace of
  // this program under the same name is removed from here on, in the background: freeing
  // a large file's blocks can hold the file system for many milliseconds, which the new
  // file's rename would otherwise wait for at the end. A file that is not a trace stays
  // until the new one replaces it.
  void attach(sim::Board &board);
  // Also every peripheral register access of the board; false when its engine has none.
  // Until commit(); the board may go before this file (it keeps the observer until then).
  bool watch_registers(sim::Board &board);
  // Writes what is still folded and puts the file in place; throws OutputError.
  void commit();

private:
  class Registers;
  AtomicFile file_;
  std::unique_ptr<sim::TraceWriter> writer_;
  sim::Board *board_ = nullptr;
  sim::Board *register_board_ = nullptr;
  std::unique_ptr<Registers> registers_;
  std::thread removal_; // of the earlier trace; joined before the rename
};

} // namespace simapp
