// --gdb with --image: the debug session on the image engine of a board, from the start of
// the run to its end. Destroy it before the board.
#pragma once

#include <cstdint>
#include <filesystem>

#include "sim/debug/debug_session.h"
#include "sim/debug/image_target.h"

namespace sim::debug {

class ImageDebugger
{
public:
  // Listens on the port (throws std::runtime_error when it cannot) and attaches to the
  // engine; lines for the user go to standard output.
  // `idle` is called while it waits for a debugger (DebugSession::Idle).
  ImageDebugger(Board &board, ImageEngine &engine, const std::filesystem::path &out_dir, std::uint16_t port,
                bool wait_for_debugger, DebugSession::Idle idle = {});
  ~ImageDebugger();
  ImageDebugger(const ImageDebugger &) = delete;
  ImageDebugger &operator=(const ImageDebugger &) = delete;

  // The run is over with this exit status: the debugger is told.
  void finished(int exit_status) { session_.finished(exit_status); }

private:
  ImageEngine &engine_;
  ImageTarget target_;
  DebugSession session_;
};

} // namespace sim::debug
