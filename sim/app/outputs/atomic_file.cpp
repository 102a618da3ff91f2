/*
 * Writes an output so that its final name appears only when the content is complete. The
 * constructor resolves the target and opens a temporary file beside it, or the device itself, and
 * wraps the descriptor in a stdio stream whose writes and close come back to this class. The first
 * error is kept in error_, and commit either renames the temporary into place or throws.
 * Destroying the object without a commit discards the temporary.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace simapp {

std::string describe_error(const std::filesystem::path &path, const std::string &what, int error)
{
  return path.string() + ": " + what +
         (error ? " (" + std::string(std::strerror(error)) + ")" : std::string());
}

OutputTarget output_target(const std::filesystem::path &path, const std::string &what)
{
  OutputTarget out{path, false};
  struct stat st
  {
  };
  if (::lstat(path.c_str(), &st) != 0)
    return out; // a new file
  // A link is followed to the file it names, which may not be there yet.
  for (int hops = 0; S_ISLNK(st.st_mode); ++hops) {
    std::error_code ec;
    const std::filesystem::path to = std::filesystem::read_symlink(out.path, ec);
    // The hop limit ends a loop of links: sixteen are followed, the seventeenth throws.
    if (ec || hops == 16)
      throw OutputError(
          describe_error(path, "cannot write " + what + ": its links cannot be followed", ec.value()));
    // A relative link counts from the directory that holds it: out/a pointing to b becomes out/b.
    out.path = to.is_absolute() ? to : out.path.parent_path() / to;
    if (::lstat(out.path.c_str(), &st) != 0)
      return out;
  }
  if (S_ISREG(st.st_mode))
    return out;
  const char *refused = S_ISDIR(st.st_mode)    ? "it is a directory"
                        : S_ISFIFO(st.st_mode) ? "it is a FIFO (give a regular file or a device)"
                        : S_ISSOCK(st.st_mode) ? "it is a socket"
                                               : nullptr;
  if (refused)
    throw OutputError(describe_error(path, "cannot write " + what + ": " + refused, 0));
  out.in_place = true; // a device: written to, never replaced
  return out;
}

AtomicFile::AtomicFile(std::filesystem::path target, std::string what) : what_(std::move(what))
{
  const OutputTarget resolved = output_target(target, what_);
  target_ = resolved.path;
  in_place_ = resolved.in_place;
  if (in_place_) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  } else {
    // The same directory keeps the later rename within one file system, and the process id keeps
    // simultaneous runs apart.
    temporary_ =
        target_.parent_path() / ("." + target_.filename().string() + ".tmp." + std::to_string(::getpid()));
    registered_.emplace(temporary_.string());
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (fd_ < 0)
    throw OutputError(describe_error(target_, "cannot write " + what_, errno));
  cookie_io_functions_t io{};
  io.write = &AtomicFile::cookie_write;
  io.close = &AtomicFile::cookie_close;
  // The stream holds this object's address, so the object must stay where it is while the stream
  // is open.
  file_ = ::fopencookie(this, "w", io);
  if (!file_) {
    const int e = errno;
    ::close(fd_);
    if (!in_place_)
      ::unlink(temporary_.c_str());
    throw OutputError(describe_error(target_, "cannot write " + what_, e));
  }
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
}

AtomicFile::~AtomicFile()
{
  if (file_) {
    on_failure = nullptr; // nobody to tell any more
    std::fclose(file_);
    if (!in_place_)
      ::unlink(temporary_.c_str());
  }
}

ssize_t AtomicFile::cookie_write(void *self, const char *data, size_t size)
{
  auto &f = *static_cast<AtomicFile *>(self);
  size_t done = 0;
  // After one error, later calls write nothing more.
  while (done < size && f.error_ == 0) {
    const ssize_t n = ::write(f.fd_, data + done, size - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so a code is chosen for it.
      f.error_ = n < 0 ? errno : ENOSPC;
      if (f.on_failure)
        f.on_failure();
      break;
    }
    done += size_t(n);
  }
  return f.error_ ? -1 : ssize_t(size);
}

int AtomicFile::cookie_close(void *self)
{
  auto &f = *static_cast<AtomicFile *>(self);
  if (::close(f.fd_) != 0 && f.error_ == 0)
    f.error_ = errno;
  f.fd_ = -1;
  return f.error_ ? -1 : 0;
}

std::string AtomicFile::error_text() const
{
  return describe_error(target_, "cannot write " + what_, error_);
}

void AtomicFile::commit()
{
  std::FILE *file = file_;
  // Cleared first, so the destructor does not close the stream again if this function throws.
  file_ = nullptr;
  // Up to 64 KiB may still be buffered, so a write error can first show up here; the rename must
  // wait for both results.
  const bool flushed = std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  if (!flushed || !closed || error_ != 0) {
    if (!in_place_)
      ::unlink(temporary_.c_str());
    throw OutputError(error_text());
  }
  if (!in_place_ && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int e = errno;
    ::unlink(temporary_.c_str());
    throw OutputError(describe_error(target_, "cannot put " + what_ + " in place", e));
  }
  registered_.reset();
}

} // namespace simapp
