// A file a run reads whole before it starts (a scenario, its reference pictures, the
// serial input): only a regular file of at most a given size, so that a device such as
// /dev/zero, a FIFO nobody writes to or a file far larger than any real input is refused
// at once instead of hanging the run or filling the memory.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace simapp {

// The reason alone ("a device, not a file"); the caller says which input it was.
class InputFileError : public std::runtime_error
{
public:
  InputFileError(const std::string &reason, bool special = false)
      : std::runtime_error(reason), special_(special)
  {
  }
  bool special() const { return special_; } // not a regular file at all

private:
  bool special_;
};

// The bytes of the file at `path`; throws InputFileError when it is not a regular file,
// holds more than `limit` bytes or cannot be read. `kind` names such an input in the
// message ("a scenario": "... a scenario has at most 4 MB").
std::string read_input_file(const std::string &path, std::size_t limit, const char *kind);

// Up to `limit` bytes of an open descriptor (standard input, say) until its end; throws
// InputFileError when more come or a read fails.
std::string read_input_stream(int fd, std::size_t limit, const char *kind);

// "4 MB", for the messages.
std::string size_text(std::size_t bytes);

} // namespace simapp
