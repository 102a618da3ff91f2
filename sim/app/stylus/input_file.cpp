/*
 * Reads an input whole into a string and refuses one that is not a regular file, is too large or
 * cannot be read. A path is opened, judged by fstat on that open descriptor and only then read; a
 * stream goes straight to the shared read loop. Each failure leaves as an InputFileError whose
 * text gives only the reason, with the special flag set just for something that is not a regular
 * file.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace simapp {
namespace {

[[noreturn]] void fail_errno(const char *what)
{
  throw InputFileError(std::string(what) + " (" + std::strerror(errno) + ")");
}

const char *kind_of(mode_t mode)
{
  if (S_ISDIR(mode))
    return "a directory, not a file";
  if (S_ISFIFO(mode))
    return "a FIFO, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "a device, not a file";
  if (S_ISSOCK(mode))
    return "a socket, not a file";
  return "not a regular file";
}

std::string too_large(std::size_t limit, const char *kind)
{
  return std::string(kind) + " has at most " + size_text(limit);
}

// Reads until the end, room for `expected` bytes at first; more than `limit` is an error.
std::string read_all(int fd, std::size_t expected, std::size_t limit, const char *kind)
{
  // One byte more than expected lets a file of the foretold size end without growing the buffer:
  // for 10 bytes the buffer has 11, the first read may bring 10 and the next returns 0. The cap of
  // limit + 1 leaves room for the single byte that proves the input too long.
  std::string bytes(expected < limit ? expected + 1 : limit + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got > limit)
        throw InputFileError(too_large(limit, kind) + ", and more came");
      bytes.resize(std::min(bytes.size() * 2, limit + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      fail_errno("cannot read it");
    if (n == 0)
      break;
    got += std::size_t(n);
  }
  if (got > limit)
    throw InputFileError(too_large(limit, kind) + ", and more came");
  bytes.resize(got);
  return bytes;
}

} // namespace

std::string size_text(std::size_t bytes)
{
  if (bytes >= (std::size_t(1) << 20) && bytes % (std::size_t(1) << 20) == 0)
    return std::to_string(bytes >> 20) + " MB";
  if (bytes >= 1024 && bytes % 1024 == 0)
    return std::to_string(bytes >> 10) + " kB";
  return std::to_string(bytes) + " bytes";
}

std::string read_input_file(const std::string &path, std::size_t limit, const char *kind)
{
  // Not blocking, so that a FIFO is refused rather than waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    fail_errno("cannot read it");
  struct Closer
  {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st
  {
  };
  if (::fstat(fd, &st) != 0)
    fail_errno("cannot read it");
  if (!S_ISREG(st.st_mode))
    throw InputFileError(kind_of(st.st_mode), true);
  // The size is only a first check, as the file may still grow; read_all counts the bytes that
  // really come.
  if (std::uint64_t(st.st_size) > limit)
    throw InputFileError("a file of " + std::to_string(std::uint64_t(st.st_size)) +
                         " bytes: " + too_large(limit, kind));
  return read_all(fd, std::size_t(st.st_size), limit, kind);
}

std::string read_input_stream(int fd, std::size_t limit, const char *kind)
{
  return read_all(fd, 64 * 1024, limit, kind);
}

} // namespace simapp
