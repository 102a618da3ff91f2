#include "trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string_view>
#include <system_error>

namespace simapp {

namespace {

// "<time> " then one of the kinds the trace writer writes.
bool is_trace_line(std::string_view line)
{
  std::size_t digits = 0;
  while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])))
    ++digits;
  if (digits == 0 || digits >= line.size() || line[digits] != ' ')
    return false;
  const std::string_view rest = line.substr(digits + 1);
  for (std::string_view kind : {"W REG 0x", "W RAM 0x", "R RAM 0x", "PIN P", "UART \"", "RD ", "WR "})
    if (rest.starts_with(kind))
      return true;
  return false;
}

// Does the file at `path` hold a trace this program wrote: a regular file of one link
// whose first and last lines are trace lines?
bool is_earlier_trace(const std::string &path)
{
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat st
  {
  };
  bool trace = false;
  char head[128], tail[256];
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_size > 1) {
    const ssize_t h = ::pread(fd, head, sizeof head, 0);
    const off_t from = st.st_size > off_t(sizeof tail) ? st.st_size - off_t(sizeof tail) : 0;
    const ssize_t t = ::pread(fd, tail, sizeof tail, from);
    if (h > 0 && t > 0 && tail[t - 1] == '\n') {
      const std::string_view first(head, std::size_t(h));
      const std::string_view end(tail, std::size_t(t) - 1);
      const std::size_t start = end.rfind('\n');
      // A last line longer than the tail read (a long console line): not known to be one.
      trace = is_trace_line(first) && (start != std::string_view::npos || from == 0) &&
              is_trace_line(start == std::string_view::npos ? end : end.substr(start + 1));
    }
  }
  ::close(fd);
  return trace;
}

} // namespace

// The register accesses into the same writer, in time order with the bus and pins.
class TraceFile::Registers final : public sim::regs::RegisterObserver
{
public:
  explicit Registers(sim::TraceWriter &writer) : writer_(writer) {}
  void on_register(sim::Time t, bool write, std::string_view name, std::uint32_t value) override
  {
    writer_.on_register(t, write, name, value);
  }

private:
  sim::TraceWriter &writer_;
};

TraceFile::TraceFile(const std::string &path, bool all_pins, StopRequest &stop)
    : file_(path, "the trace (--trace)")
{
  std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 20);
  file_.on_failure = [this, &stop] { stop.request(StopRequest::Reason::OutputError, file_.error_text(), 2); };
  writer_ = std::make_unique<sim::TraceWriter>(file_.get(), all_pins);
}

TraceFile::~TraceFile()
{
  if (removal_.joinable())
    removal_.join();
}

bool TraceFile::watch_registers(sim::Board &board)
{
  registers_ = std::make_unique<Registers>(*writer_);
  if (!board.engine().set_register_observer(registers_.get()))
    return false;
  register_board_ = &board;
  return true;
}

void TraceFile::attach(sim::Board &board)
{
  board.add_observer(*writer_);
  board_ = &board;
  const std::string target = file_.target().string();
  if (!removal_.joinable() && is_earlier_trace(target)) {
    try {
      removal_ = std::thread([target] { ::unlink(target.c_str()); }); // the rename replaces it if this fails
    } catch (const std::system_error &) {
      // No thread to spare on this host: the rename at the end replaces the earlier trace.
    }
  }
}

void TraceFile::commit()
{
  // The writer goes before its file closes: it flushes the file as it goes.
  writer_->flush();
  if (register_board_)
    register_board_->engine().set_register_observer(nullptr);
  register_board_ = nullptr;
  if (board_)
    board_->remove_observer(*writer_);
  writer_.reset();
  if (removal_.joinable())
    removal_.join();
  file_.commit();
}

} // namespace simapp
