// An output file that a reader never sees half written: it is written under a temporary
// name in the same directory and renamed into place once every write, the flush and the
// close have succeeded. A target that exists and is not a regular file (/dev/null, a
// pipe) is written in place. Every failure is a one-line OutputError "PATH: reason (errno
// text)"; the first failed write is remembered with its errno, however the bytes got
// there (fwrite, fprintf, libpng).
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sim/app/run/stop_request.h"

namespace simapp {

class OutputError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// "PATH: what (errno text)".
std::string describe_error(const std::filesystem::path &path, const std::string &what, int error);

// Where an output named `path` goes: a regular file or a name not there yet is replaced
// through a temporary file beside it; a symbolic link is followed, so that the file it
// names is replaced and the link stays; a device (/dev/null, a terminal) is written in
// place, never replaced; a directory, a FIFO, a socket or a dangling link is refused
// (OutputError).
struct OutputTarget
{
  std::filesystem::path path; // the file to replace, or the device to write
  bool in_place = false;
};
OutputTarget output_target(const std::filesystem::path &path, const std::string &what);

class AtomicFile
{
public:
  // Opens the temporary file; `what` names the file in messages ("the trace (--trace)").
  AtomicFile(std::filesystem::path target, std::string what);
  ~AtomicFile(); // removes the temporary file unless committed
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;

  std::FILE *get() { return file_; }
  const std::filesystem::path &target() const { return target_; }
  void write(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), file_); }
  // True once a write has failed; error() is its errno.
  bool failed() const { return error_ != 0; }
  std::string error_text() const;
  // Called once, at the first failed write (from inside the write).
  std::function<void()> on_failure;

  // Flushes, closes and renames into place; throws OutputError when anything failed.
  void commit();

private:
  static ssize_t cookie_write(void *self, const char *data, size_t size);
  static int cookie_close(void *self);

  std::filesystem::path target_, temporary_;
  std::string what_;
  int fd_ = -1;
  std::FILE *file_ = nullptr;
  int error_ = 0;
  bool in_place_ = false;
  std::optional<TemporaryName> registered_; // for a forced end to remove
};

} // namespace simapp
