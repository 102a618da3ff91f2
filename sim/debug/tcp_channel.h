// The debugger's TCP connection, on the loopback interface only: the simulated board is
// never reachable from another machine.
#pragma once

#include <cstdint>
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

  std::optional<std::size_t> read(std::span<char> buffer, int timeout_ms) override;
  bool write(std::string_view bytes) override;

private:
  int fd_;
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
  // Waits at most `timeout_ms` (negative: as long as it takes) for a debugger.
  std::optional<TcpConnection> accept(int timeout_ms);

private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

} // namespace sim::debug
