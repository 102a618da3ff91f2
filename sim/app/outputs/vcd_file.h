// --vcd FILE: the waveform writer watching the board, writing under a temporary name in
// the same directory that becomes FILE only once the dump is complete (through a link, the
// file it names; a device such as /dev/null is written in place, never replaced). A failed
// write stops the run at its next event as an output error, with the path and the reason.
#pragma once

#include <optional>
#include <string>

#include "sim/app/options.h"
#include "sim/app/outputs/atomic_file.h"
#include "sim/app/run/stop_request.h"
#include "sim/board/board.h"
#include "sim/waves/vcd_writer.h"

namespace simapp {

class VcdFile
{
public:
  // Opens the temporary file and adds the writer to the board's observers; throws
  // OutputError with a one-line reason when it cannot.
  VcdFile(const Options &o, sim::Board &board, StopRequest &stop);
  // Without finish() (an error on the way), the temporary file is removed.
  ~VcdFile();
  VcdFile(const VcdFile &) = delete;
  VcdFile &operator=(const VcdFile &) = delete;

  // Completes the dump at virtual time `end` and puts it in place; throws OutputError
  // when it cannot.
  void finish(sim::Time end);

private:
  sim::Board &board_;
  AtomicFile file_;
  std::optional<sim::VcdWriter> writer_;
  bool vector_ = false; // the dump holds D[15:0] as a vector
};

} // namespace simapp
