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

AtomicFile::AtomicFile(std::filesystem::path target, std::string what)
    : target_(std::move(target)), what_(std::move(what))
{
  struct stat st
  {
  };
  in_place_ = ::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  if (in_place_ && S_ISDIR(st.st_mode))
    throw OutputError(describe_error(target_, "cannot write " + what_ + ": it is a directory", 0));
  if (in_place_) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  } else {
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
  while (done < size && f.error_ == 0) {
    const ssize_t n = ::write(f.fd_, data + done, size - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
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
  file_ = nullptr;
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
