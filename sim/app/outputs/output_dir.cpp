#include "output_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>
#include <system_error>

#include "atomic_file.h"

namespace simapp {

namespace fs = std::filesystem;

namespace {

// Locks the directory for this process with a record lock on the whole lock file, which
// stays empty (two runs' directories compare equal); the kernel names the holder. A lock
// file of a process that has ended is no lock (the lock ends with the process), so nothing
// is ever left to clear by hand.
int lock_directory(const fs::path &dir)
{
  const fs::path path = dir / OutputDir::kLock;
  const std::string what = "cannot lock the output directory (--out)";
  struct stat st
  {
  };
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw OutputError(describe_error(path, what + ": it is not a regular file", 0));
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0)
    throw OutputError(describe_error(path, what, errno));
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw OutputError(describe_error(path, what + ": it is not a regular file", 0));
  }
  struct flock whole
  {
  };
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd, F_SETLK, &whole) != 0) {
    const int error = errno;
    if (error == EACCES || error == EAGAIN) {
      struct flock holder = whole;
      const bool known = ::fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid > 0;
      ::close(fd);
      throw OutputError(dir.string() + ": another run (" +
                        (known ? "pid " + std::to_string(holder.l_pid) : std::string("of another host")) +
                        ") is writing in this output directory (--out): wait for it to end, or give "
                        "another --out");
    }
    ::close(fd);
    throw OutputError(describe_error(path, what, error));
  }
  return fd;
}

} // namespace

OutputDir::OutputDir(fs::path dir) : dir_(std::move(dir))
{
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ec)
    throw OutputError(describe_error(dir_, "cannot create the output directory (--out)", ec.value()));
  if (!fs::is_directory(dir_, ec))
    throw OutputError(describe_error(dir_, "cannot write in it (--out): it is not a directory", 0));
  lock_ = lock_directory(dir_);
}

OutputDir::~OutputDir()
{
  // The file stays: removing it would let a run that opened it just before lock a file no
  // longer there while a third one locks a new one. Closing it ends the lock.
  ::close(lock_);
}

bool OutputDir::own_name(const std::string &name)
{
  static const std::regex own(R"(([0-9]{3,}-t[0-9]+\.[0-9]{3}s\.png)|(contact-cycle-[0-9]+\.png)|)"
                              R"((summary\.json|console\.txt|stylus\.txt|report\.html)|(\..+\.tmp\.[0-9]+))");
  return std::regex_match(name, own);
}

std::vector<fs::path> OutputDir::earlier_files_in(const fs::path &dir)
{
  std::vector<fs::path> found;
  std::error_code ec;
  // Decided from the names alone: a summary.json found there may be anyone's, and its
  // list of files is never taken as permission to remove them.
  for (const auto &entry : fs::directory_iterator(dir, ec)) {
    const fs::path &p = entry.path();
    if (entry.is_regular_file(ec) && own_name(p.filename().string()))
      found.push_back(p);
  }
  if (ec)
    throw OutputError(describe_error(dir, "cannot list the output directory (--out)", ec.value()));
  return found;
}

void OutputDir::remove_earlier_files(const std::vector<fs::path> &files) const
{
  for (const fs::path &p : files) {
    std::error_code ec;
    if (!fs::remove(p, ec) && ec)
      throw OutputError(describe_error(p, "cannot remove this file of an earlier run", ec.value()));
  }
}

} // namespace simapp
