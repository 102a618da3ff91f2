// The remote stub: one debugger connection, served over a byte channel, driving a
// DebugTarget. Acknowledgement and no-ack modes, the target description, registers,
// memory, breakpoints, watchpoints, stepping, running, Ctrl-C and the monitor commands.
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

  enum class End : std::uint8_t
  {
    Detached,     // 'D': the run goes on without the debugger
    Killed,       // 'k': the debugger ends the run
    Exited,       // the run is over; the debugger was told
    Disconnected, // the connection dropped
  };

  // `started_for_debugger`: the run waited for the debugger (qAttached answers 0, so the
  // debugger kills the run on quitting), rather than being attached to while running.
  GdbStub(DebugTarget &target, Channel &channel, bool started_for_debugger);

  // Serves the connection until the debugger leaves, the run ends or the connection drops.
  End serve();
  int exit_code() const { return exit_code_; }

private:
  std::optional<std::string> next_packet();
  bool take(char c); // feeds one byte; true when a packet was queued
  void send(std::string_view payload);
  void dispatch(std::string_view packet);
  std::optional<std::string> handle(std::string_view packet);
  std::string query(std::string_view packet);
  std::string read_registers();
  std::string write_registers(std::string_view hex);
  std::string read_register(std::string_view args);
  std::string write_register(std::string_view args);
  std::string read_memory(std::string_view args);
  std::string write_memory(std::string_view args, bool binary);
  std::string breakpoint(std::string_view packet);
  std::string features(std::string_view args);
  std::string monitor(std::string_view hex);
  std::optional<std::string> v_packet(std::string_view packet);
  void resume(bool step, std::string_view address);
  std::string stop_reply(const StopEvent &stop);
  bool interrupt_requested();

  DebugTarget &target_;
  Channel &channel_;
  PacketReader reader_;
  std::deque<std::string> queued_;
  std::string last_sent_;
  std::string last_stop_ = "S05";
  bool started_for_debugger_;
  bool ack_mode_ = true;
  bool interrupt_ = false;
  bool closed_ = false;
  std::optional<End> end_;
  int exit_code_ = 0;
};

} // namespace sim::debug
