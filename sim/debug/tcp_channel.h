// The debugger's TCP connection, on the loopback interface only: the simulated board is
// never reachable from another machine.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sim/debug/gdb_stub.h"

namespace sim::debug {

// "PORT", ":PORT", "localhost:PORT" or "127.0.0.1:PORT" (PORT 0: any free port); nullopt
// and a one-line `error` for anything else, another host's address included.
std::optional<std::uint16_t> parse_listen_address(std::string_view text, std::string &error);

class TcpConnection final : public Channel
{
public:
  explicit TcpConnection(int fd);
  ~TcpConnection();
  TcpConnection(TcpConnection &&other) noexcept;
  TcpConnection &operator=(TcpConnection &&other) noexcept;
  TcpConnection(const TcpConnection &) = delete;

  // A wait without end (timeout -1) looks at `abort` every kSlice ms and gives up, as if the
  // peer had closed, once it says so; a send that makes no progress for kSendTimeout ms
  // (a debugger that stopped reading) fails.
  static constexpr int kSlice = 50, kSendTimeout = 5000;
  void set_abort(std::function<bool()> abort) { abort_ = std::move(abort); }
  void set_send_timeout(int ms) { send_timeout_ = ms; }
  std::optional<std::size_t> read(std::span<char> buffer, int timeout_ms) override;
  bool write(std::string_view bytes) override;

private:
  int fd_;
  std::function<bool()> abort_;
  int send_timeout_ = kSendTimeout;
};

class TcpListener
{
public:
  // Listens on 127.0.0.1:port; throws std::runtime_error with one line when it cannot.
  explicit TcpListener(std::uint16_t port);
  ~TcpListener();
  TcpListener(const TcpListener &) = delete;
  TcpListener &operator=(const TcpListener &) = delete;

  std::uint16_t port() const { return port_; } // the one bound (for port 0)
  // Waits at most `timeout_ms` (negative: as long as it takes, or until `abort` says so,
  // asked every TcpConnection::kSlice ms) for a debugger.
  std::optional<TcpConnection> accept(int timeout_ms, const std::function<bool()> &abort = {});

private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

} // namespace sim::debug
