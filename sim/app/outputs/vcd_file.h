// --vcd FILE: the waveform writer watching the board, writing under a temporary name in
// the same directory that becomes FILE only once the dump is complete (through a link, the
// file it names; a device such as /dev/null is written in place, never replaced).
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "sim/app/options.h"
#include "sim/app/outputs/atomic_file.h"
#include "sim/board/board.h"
#include "sim/waves/vcd_writer.h"

namespace simapp {

class VcdFile
{
public:
  // Opens the temporary file and adds the writer to the board's observers; throws
  // std::runtime_error with a one-line reason when it cannot.
  VcdFile(const Options &o, sim::Board &board);
  // Without finish() (an error on the way), the partial file is removed.
  ~VcdFile();
  VcdFile(const VcdFile &) = delete;
  VcdFile &operator=(const VcdFile &) = delete;

  // Completes the dump at virtual time `end` and puts it in place; throws when it cannot.
  void finish(sim::Time end);

private:
  VcdFile(const Options &o, sim::Board &board, const OutputTarget &target);
  sim::Board &board_;
  std::string path_;
  bool in_place_ = false;
  std::string temp_;
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> file_;
  std::optional<sim::VcdWriter> writer_;
  bool vector_ = false; // the dump holds D[15:0] as a vector
};

} // namespace simapp
