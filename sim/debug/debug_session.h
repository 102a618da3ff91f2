// The debugger's part in a run of the board, as the core's run loop sees it: it listens on
// a loopback port, waits for the debugger before the first instruction (or lets it attach
// while the board runs), is asked at every stop what the core does next, and outlives
// debuggers that detach or drop: the run goes on without them.
//
// The run loop's side:
//   power-on:                      next = session.start()
//   between slices while running:  if (session.stop_requested()) next = session.stopped(Interrupted)
//   a breakpoint, watchpoint, bus break, step done, halt:  next = session.stopped(event)
//   the run over:                  session.finished(exit_code)
// `next` is Continue, Step (one instruction, then stopped(Step)), Kill or Lost (the
// debugger ended the run: killed it, or the connection of the debugger it was started
// for dropped, as a remote server's program ends with it).
//
// In extended mode (`target extended-remote`) the board is the server's: a kill resets it,
// and a debugger that goes away without detaching leaves it stopped for the next one
// (with --gdb-wait; without, the board runs on).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/debug/debug_target.h"
#include "sim/debug/gdb_stub.h"
#include "sim/debug/tcp_channel.h"

namespace sim::debug {

class DebugSession
{
public:
  using Say = std::function<void(const std::string &line)>;
  enum class Resume : std::uint8_t
  {
    Continue,
    Step,
    Kill,
    Lost,
  };
  // Called about five times a second while the session waits for a debugger; may throw to
  // end the wait (a signal to the simulator).
  using Idle = std::function<void()>;

  // Listens on 127.0.0.1:port (0: any free one); throws std::runtime_error with one line
  // when it cannot. `say` gets a line for the user at each change.
  DebugSession(DebugTarget &target, std::uint16_t port, bool wait_for_debugger, Say say, Idle idle = {});
  ~DebugSession();
  DebugSession(const DebugSession &) = delete;
  DebugSession &operator=(const DebugSession &) = delete;

  // Asked in every wait for the debugger (for it to come, for its next packet, for it to
  // read): true ends the wait, the debugger is let go and the run goes on to its end.
  void set_interrupted(std::function<bool()> interrupted) { interrupted_ = std::move(interrupted); }

  std::uint16_t port() const { return listener_.port(); }
  bool attached() const { return stub_ != nullptr; }

  Resume start();
  bool stop_requested();
  Resume stopped(const StopEvent &stop);
  void finished(int exit_code);

private:
  void attach(TcpConnection connection, bool started_for_debugger);
  void drop(const char *why);
  bool wait_for_debugger(); // false: a stop request ended the wait
  Resume serve();
  Resume lost();
  // Asked in the waits: a second debugger is told it must wait its turn, and let go.
  bool give_up();
  void refuse_others();

  DebugTarget &target_;
  TcpListener listener_;
  bool wait_;
  Say say_;
  Idle idle_;
  bool lost_ = false; // the connection dropped while the core ran
  std::optional<TcpConnection> connection_;
  std::unique_ptr<GdbStub> stub_;
  std::function<bool()> interrupted_;
};

} // namespace sim::debug
