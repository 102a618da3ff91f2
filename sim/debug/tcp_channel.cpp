/*
 * Carries the debugger's bytes over TCP on the loopback interface. A listen address is parsed to a
 * port, TcpListener binds it, and accept hands out a TcpConnection that owns its socket. Waits
 * without a time limit are cut into slices of kSlice, so that an abort callback is asked between
 * them and can end the wait. Failure to open the port throws; later failures come back as empty or
 * false results.
 */
#include "sim/debug/tcp_channel.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace sim::debug {
namespace {

// Waits for `events` on fd; true when ready. Retries on signals.
bool wait_for(int fd, short events, int timeout_ms)
{
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeout_ms);
    if (r >= 0)
      return r > 0;
    if (errno != EINTR)
      return true; // let the following call report the error
  }
}

} // namespace

std::optional<std::uint16_t> parse_listen_address(std::string_view text, std::string &error)
{
  std::string_view port = text;
  // "localhost:3333" and ":3333" both leave "3333" as the port, and text without a colon is taken
  // as a port whole.
  if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    const std::string_view host = text.substr(0, colon);
    if (!host.empty() && host != "localhost" && host != "127.0.0.1") {
      error = "the debugger port listens on 127.0.0.1 only, not on '" + std::string(host) + "'";
      return std::nullopt;
    }
    port = text.substr(colon + 1);
  }
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535) {
    error = "not a TCP port: '" + std::string(text) + "' (0 to 65535, 0 for any free one)";
    return std::nullopt;
  }
  return std::uint16_t(value);
}

TcpConnection::TcpConnection(int fd) : fd_(fd)
{
  const int one = 1; // packets are small and answered one by one
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

TcpConnection::~TcpConnection()
{
  if (fd_ >= 0)
    ::close(fd_);
}

TcpConnection::TcpConnection(TcpConnection &&other) noexcept : fd_(other.fd_), abort_(std::move(other.abort_)), send_timeout_(other.send_timeout_)
{
  // The descriptor has one owner; without this both objects would close it.
  other.fd_ = -1;
}

TcpConnection &TcpConnection::operator=(TcpConnection &&other) noexcept
{
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = other.fd_;
    abort_ = std::move(other.abort_);
    send_timeout_ = other.send_timeout_;
    other.fd_ = -1;
  }
  return *this;
}

// Zero means the timeout passed without data, nullopt that the connection is over or the wait was
// aborted. The buffer must not be empty, as recv would then return 0 and look like a close. The
// abort callback counts only with a negative timeout.
std::optional<std::size_t> TcpConnection::read(std::span<char> buffer, int timeout_ms)
{
  if (timeout_ms >= 0 || !abort_) {
    if (!wait_for(fd_, POLLIN, timeout_ms))
      return 0;
  } else {
    while (!wait_for(fd_, POLLIN, kSlice))
      if (abort_())
        return std::nullopt;
  }
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n > 0)
      return std::size_t(n);
    if (n < 0 && errno == EINTR)
      continue;
    return std::nullopt; // closed, or broken
  }
}

bool TcpConnection::write(std::string_view bytes)
{
  int waited = 0;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that could
    // end the process. MSG_DONTWAIT keeps a full window from blocking here, out of reach of the
    // abort check.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The peer's window is full: it is not reading.
      if (waited >= send_timeout_ || (abort_ && abort_()))
        return false;
      wait_for(fd_, POLLOUT, kSlice);
      waited += kSlice;
      continue;
    }
    if (n <= 0)
      return false;
    // Any progress restarts the count, so send_timeout_ limits one stall and not the whole
    // transfer. After a false return part of the bytes may already be sent.
    waited = 0;
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

TcpListener::TcpListener(std::uint16_t port)
{
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0)
    throw std::runtime_error(std::string("cannot open a socket for the debugger: ") + std::strerror(errno));
  // Lets a restarted program bind the port again while old connections linger in TIME_WAIT.
  const int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd_, 1) != 0) {
    // The message is saved before close, which may change errno. The socket is closed by hand
    // because no destructor runs when a constructor throws.
    const std::string why = std::strerror(errno);
    ::close(fd_);
    throw std::runtime_error("cannot listen for the debugger on 127.0.0.1:" + std::to_string(port) + ": " +
                             why);
  }
  // Port 0 lets the system choose, so the real number is read back from the socket.
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

TcpListener::~TcpListener() { ::close(fd_); }

std::optional<TcpConnection> TcpListener::accept(int timeout_ms, const std::function<bool()> &abort)
{
  if (timeout_ms >= 0 || !abort) {
    if (!wait_for(fd_, POLLIN, timeout_ms))
      return std::nullopt;
  } else {
    while (!wait_for(fd_, POLLIN, TcpConnection::kSlice))
      if (abort())
        return std::nullopt;
  }
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  return TcpConnection(fd);
}

} // namespace sim::debug
