/*
 * Ties a debug session to an image engine: the session is registered with the engine only after
 * target and session are built, and is taken out before either is destroyed. Engine and board are
 * held by reference, so both must outlive this object.
 */
#include "sim/debug/image_debugger.h"

#include <cstdio>

#include "sim/board/board.h"

namespace sim::debug {

ImageDebugger::ImageDebugger(Board &board, ImageEngine &engine, const std::filesystem::path &out_dir,
                             std::uint16_t port, bool wait_for_debugger, DebugSession::Idle idle)
    : engine_(engine), target_(board, engine, out_dir),
      session_(
          target_, port, wait_for_debugger,
          [](const std::string &line) {
            std::printf("gdb: %s\n", line.c_str());
            std::fflush(stdout); // whoever waits for the port reads it now
          },
          std::move(idle))
{
  session_.set_interrupted([&board] { return board.outside_stop() != Interruption::None; });
  engine_.set_debugger(&session_);
}

ImageDebugger::~ImageDebugger() { engine_.set_debugger(nullptr); }

} // namespace sim::debug
