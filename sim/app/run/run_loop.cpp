/*
 * Runs the board from one stop to the next until it stops for something other than a system reset
 * or has made the number of resets asked for. Each stop prints the cycle's times, takes a picture
 * and closes the cycle's contact sheet.
 */
#include "run_loop.h"

#include <chrono>
#include <cstdio>

namespace simapp {

LoopOutcome run_cycles(const Options &o, sim::Board &board, sim::GlassCamera &camera, PictureFiles &files,
                       const std::function<void()> &at_reset)
{
  const sim::Time limit = sim::from_ms(o.ms);
  LoopOutcome out;
  auto cycle_start = std::chrono::steady_clock::now();
  sim::Time cycle_virtual_start = board.clock().now();
  for (;;) {
    out.last = board.run(limit);
    const auto host_now = std::chrono::steady_clock::now();
    // Only a system reset finishes a cycle.
    const char *cut = out.last.stop == sim::RunResult::Stop::TimeLimit  ? " (cut short by the time limit)"
                      : out.last.stop == sim::RunResult::Stop::Halted   ? " (cut short by a halt)"
                      : out.last.stop == sim::RunResult::Stop::Debugger ? " (ended by the debugger)"
                      : out.last.stop == sim::RunResult::Stop::Exited   ? " (ended by the image's exit)"
                                                                        : "";
    std::printf("[%s] cycle %d%s: %.3f s virtual, %.3f s host\n", o.board.c_str(), out.resets + 1, cut,
                sim::to_seconds(board.clock().now() - cycle_virtual_start),
                std::chrono::duration<double>(host_now - cycle_start).count());
    cycle_start = host_now;
    cycle_virtual_start = board.clock().now();
    if (out.last.stop != sim::RunResult::Stop::SystemReset) {
      camera.capture("end");
      out.sheets.push_back(files.close_cycle());
      out.end = board.clock().now();
      return out;
    }
    camera.capture("reset");
    // Called while the cycle's sheet is still open and the board not yet restarted.
    if (at_reset)
      at_reset();
    out.sheets.push_back(files.close_cycle());
    // With 3 cycles the third reset returns here and the board is not restarted. A time limit in
    // the second cycle returns above instead, with resets at 1 and two sheets.
    if (++out.resets >= o.cycles) {
      out.end = board.clock().now();
      return out;
    }
    board.system_reset();
  }
}

} // namespace simapp
