#include "serial_input.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <poll.h>
#include <unistd.h>

namespace simapp {

std::string read_serial_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("--serial-in " + path + ": cannot open it (" + std::strerror(errno) + ")");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad())
    throw std::runtime_error("--serial-in " + path + ": cannot read it");
  return bytes.str();
}

TerminalInput::TerminalInput(sim::Board &board) : board_(board), slot_(board.clock().attach(*this))
{
  board.clock().schedule(slot_, board.clock().now());
}

TerminalInput::~TerminalInput() { board_.clock().detach(slot_); }

void TerminalInput::on_time(sim::Time now)
{
  char buffer[256];
  for (;;) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP)))
      break; // nothing now: look again later
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno == EINTR)
        continue;
      return; // the end of the input, or an error: no more to come
    }
    board_.mcu().serial_in(board_.console_usart(), std::string_view(buffer, std::size_t(n)));
  }
  board_.clock().schedule(slot_, now + kPoll);
}

} // namespace simapp
