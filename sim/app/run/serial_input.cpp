#include "serial_input.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <poll.h>
#include <unistd.h>

#include "sim/app/stylus/input_file.h"

namespace simapp {

std::string read_serial_file(const std::string &path)
{
  try {
    return read_input_file(path, kLargestFile, "serial input from a file");
  } catch (const InputFileError &e) {
    throw std::runtime_error("--serial-in " + path + ": " + e.what() +
                             (e.special() ? " (--serial-in - takes standard input as it comes)" : ""));
  }
}

TerminalInput::TerminalInput(sim::Board &board) : board_(board), slot_(board.clock().attach(*this))
{
  board.clock().schedule(slot_, board.clock().now());
}

TerminalInput::~TerminalInput() { board_.clock().detach(slot_); }

void TerminalInput::on_time(sim::Time now)
{
  char buffer[256];
  const sim::Usart &port = board_.mcu().usart[std::size_t(board_.console_usart())];
  // Only while the line has little still to send: an endless input (/dev/zero) waits
  // for the port as a terminal's would, instead of filling the memory.
  while (port.far_end.size() - port.far_next < kBacklog) {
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
