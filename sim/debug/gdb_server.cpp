/*
 * Alternates between two states until the run ends: the target runs with no debugger while the
 * listener is polled, or a GdbStub serves the one accepted connection. A detach or a dropped
 * connection leads back to the first state, so debuggers may come one after another, each with a
 * fresh stub. When run() returns RunOver, last_stop_ holds how the run ended.
 */
#include "sim/debug/gdb_server.h"

#include "sim/debug/gdb_stub.h"

namespace sim::debug {

GdbServer::GdbServer(std::uint16_t port, bool wait_for_debugger) : listener_(port), wait_(wait_for_debugger)
{
}

GdbServer::End GdbServer::run(DebugTarget &target, const std::function<void(const std::string &)> &say)
{
  const std::string where = "127.0.0.1:" + std::to_string(port());
  bool first = true;
  for (;;) {
    std::optional<TcpConnection> connection;
    if (first && wait_) {
      say("waiting for the debugger on " + where + " (target remote " + where + ")");
      connection = listener_.accept(-1);
    } else {
      if (first)
        say("running; a debugger may attach on " + where);
      connection = run_until_attached(target);
      if (!connection)
        return End::RunOver;
    }
    if (!connection)
      continue;
    say("debugger attached");
    // True only for the first connection of a run that waited; a later debugger finds a run
    // already under way.
    GdbStub stub(target, *connection, first && wait_);
    first = false;
    switch (stub.serve()) {
    case GdbStub::End::Exited:
      last_stop_ = StopEvent::exited(stub.exit_code());
      say("the run ended under the debugger");
      return End::RunOver;
    case GdbStub::End::Killed:
      say("the debugger ended the run");
      return End::Killed;
    case GdbStub::End::Detached:
    case GdbStub::End::Disconnected:
      say("debugger gone; the run goes on");
      break;
    }
  }
}

// Runs with no debugger, polling for one between slices of the run.
std::optional<TcpConnection> GdbServer::run_until_attached(DebugTarget &target)
{
  std::optional<TcpConnection> connection;
  for (;;) {
    // A true result from the callback ends the slice and leaves the new connection in
    // `connection`.
    last_stop_ = target.resume(false, [&] {
      connection = listener_.accept(0);
      return connection.has_value();
    });
    if (connection)
      return connection;
    if (last_stop_.kind == StopEvent::Kind::Exited || last_stop_.kind == StopEvent::Kind::Halted)
      return std::nullopt;
    // any other stop (a bus break left set) has no one to report to: run on
  }
}

} // namespace sim::debug
