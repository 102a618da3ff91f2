// The debugger's side of a stub connection in a test: what it sends, in chunks handed
// out one per read (a chunk marked as a poll reply is held back until the stub polls
// while the core runs), and everything the stub answered.
#pragma once

#include <deque>
#include <string>

#include "sim/debug/gdb_stub.h"

namespace debugtest {

class ScriptedChannel final : public sim::debug::Channel
{
public:
  // Bytes the stub reads when it next waits for a packet.
  void send(std::string bytes) { script_.push_back({std::move(bytes), false}); }
  // Bytes the stub sees only when it polls while the core runs (Ctrl-C).
  void send_while_running(std::string bytes) { script_.push_back({std::move(bytes), true}); }

  std::optional<std::size_t> read(std::span<char> buffer, int timeout_ms) override
  {
    if (script_.empty())
      return timeout_ms < 0 ? std::nullopt : std::optional<std::size_t>(0);
    Chunk &c = script_.front();
    if (c.while_running && timeout_ms < 0)
      return std::nullopt; // the script is wrong: the stub is not running the core
    if (!c.while_running && timeout_ms >= 0)
      return 0; // nothing comes while the core runs
    const std::size_t n = std::min(buffer.size(), c.bytes.size());
    std::copy_n(c.bytes.begin(), n, buffer.begin());
    c.bytes.erase(0, n);
    if (c.bytes.empty())
      script_.pop_front();
    return n;
  }
  bool write(std::string_view bytes) override
  {
    received += bytes;
    return true;
  }

  std::string received;

private:
  struct Chunk
  {
    std::string bytes;
    bool while_running;
  };
  std::deque<Chunk> script_;
};

} // namespace debugtest
