// The remote stub: one debugger connection, served over a byte channel, driving a
// DebugTarget. Acknowledgement and no-ack modes, the target description, registers,
// memory, breakpoints, watchpoints, stepping, running, Ctrl-C and the monitor commands;
// the memory map and flash programming (`load`), checksums (`compare-sections`), and the
// extended mode's restart and kill, which leave the board to the server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/debug/debug_target.h"
#include "sim/debug/rsp_framing.h"

namespace sim::debug {

// A reliable byte stream to the debugger (a TCP connection, or a script in tests).
class Channel
{
public:
  // Waits at most `timeout_ms` (negative: as long as it takes) for bytes and reads what is
  // there into `buffer`: returns the count, 0 on timeout, nullopt once the peer has closed.
  virtual std::optional<std::size_t> read(std::span<char> buffer, int timeout_ms) = 0;
  // Sends all of `bytes`; false when the connection is gone.
  virtual bool write(std::string_view bytes) = 0;

protected:
  ~Channel() = default;
};

class GdbStub
{
public:
  static constexpr std::size_t kMaxPacket = 16384; // payload bytes, as told in qSupported

  // What the debugger asked of the core when it stopped answering packets.
  enum class Command : std::uint8_t
  {
    Continue,
    Step,
    Kill,         // 'k': the debugger ends the run
    Detach,       // 'D': the run goes on without the debugger
    Disconnected, // the connection dropped
  };

  // `started_for_debugger`: the run waited for the debugger (qAttached answers 0, so the
  // debugger kills the run on quitting), rather than being attached to while running.
  GdbStub(DebugTarget &target, Channel &channel, bool started_for_debugger);

  // Answers packets while the core is stopped, until the debugger resumes it or leaves.
  Command serve_until_resume();
  // The core stopped: tells the debugger when it is waiting for that (it resumed the core),
  // else keeps it as the answer to its '?'.
  void report_stop(const StopEvent &stop);
  // The run is over: the debugger is told it exited.
  void report_exit(int exit_code);
  // After report_exit: answers what the debugger still asks (in extended mode it stays)
  // until it leaves or is quiet for `quiet_ms`; nothing runs any more.
  void serve_after_exit(int quiet_ms);
  // While the core runs: reads what came; true on Ctrl-C or when the connection dropped.
  bool interrupt_requested();
  bool closed() const { return closed_; }
  bool extended() const { return extended_; }
  bool started_for_debugger() const { return started_for_debugger_; }

private:
  std::optional<std::string> next_packet();
  void take(char c);
  void send(std::string_view payload);
  void dispatch(std::string_view packet);
  std::optional<std::string> handle(std::string_view packet);
  std::optional<std::string> query(std::string_view packet);
  std::string read_registers();
  std::string write_registers(std::string_view hex);
  std::string read_register(std::string_view args);
  std::string write_register(std::string_view args);
  std::string read_memory(std::string_view args);
  std::string write_memory(std::string_view args, bool binary);
  std::string breakpoint(std::string_view packet);
  std::string features(std::string_view args);
  std::optional<std::string> monitor(std::string_view hex);
  std::string memory_map(std::string_view args);
  std::string checksum(std::string_view args);
  std::string flash(std::string_view packet);
  std::optional<std::string> kill(bool reply);
  std::optional<std::string> v_packet(std::string_view packet);
  void resume(bool step, std::string_view address);
  std::string stop_reply(const StopEvent &stop);

  DebugTarget &target_;
  Channel &channel_;
  PacketReader reader_;
  std::deque<std::string> queued_;
  std::string last_sent_;
  std::string last_stop_ = "S05";
  bool started_for_debugger_;
  bool ack_mode_ = true;
  bool extended_ = false;
  bool interrupt_ = false;
  bool closed_ = false;
  bool awaiting_stop_ = false; // the debugger resumed the core and waits for its stop
  bool exited_ = false;        // the run is over
  std::optional<Command> command_;
};

} // namespace sim::debug
