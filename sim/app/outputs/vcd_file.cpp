#include "vcd_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "atomic_file.h"
#include "sim/waves/vcd_groups.h"

namespace simapp {

namespace {

// The dump goes where the other outputs would: replacing a regular file through a
// temporary one beside it, through a link to the file it names, into a device in place.
OutputTarget vcd_target(const std::string &path) { return output_target(path, "the waveform file (--vcd)"); }

} // namespace

VcdFile::VcdFile(const Options &o, sim::Board &board) : VcdFile(o, board, vcd_target(o.vcd)) {}

VcdFile::VcdFile(const Options &o, sim::Board &board, const OutputTarget &target)
    : board_(board), path_(target.path.string()), in_place_(target.in_place),
      temp_(in_place_ ? path_ : path_ + ".partial-" + std::to_string(::getpid())),
      file_(std::fopen(temp_.c_str(), "w"), std::fclose)
{
  if (!file_)
    throw std::runtime_error(describe_error(path_, "cannot write the waveforms (--vcd)", errno));
  sim::VcdConfig config;
  config.from = sim::from_ns(o.vcd_from_ns);
  config.to = o.vcd_to_ns == UINT64_MAX ? sim::kNever : sim::from_ns(o.vcd_to_ns);
  config.groups = o.vcd_groups;
  vector_ = (o.vcd_groups & sim::kVcdVector) != 0;
  config.console_usart = board.console_usart();
  writer_.emplace(board.mcu(), file_.get(), config);
  board_.add_observer(*writer_, writer_->observer_kinds());
}

VcdFile::~VcdFile()
{
  if (writer_)
    board_.remove_observer(*writer_);
  if (file_) {
    file_.reset();
    if (!in_place_)
      std::remove(temp_.c_str());
  }
}

void VcdFile::finish(sim::Time end)
{
  board_.remove_observer(*writer_);
  writer_->finish(end);
  const std::uint64_t changes = writer_->changes_written();
  writer_.reset();
  const bool closed = std::fclose(file_.release()) == 0;
  int error = closed ? 0 : errno;
  if (closed && !in_place_ && std::rename(temp_.c_str(), path_.c_str()) != 0)
    error = errno;
  if (!closed || error != 0) {
    if (!in_place_)
      std::remove(temp_.c_str());
    throw std::runtime_error(describe_error(path_, "cannot write the waveforms (--vcd)", error));
  }
  std::printf(
      "waveforms: %s (%llu value changes)%s\n", path_.c_str(), static_cast<unsigned long long>(changes),
      vector_ ? ", with the vector D[15:0]: sigrok-cli and PulseView read nothing after its first value"
              : "");
}

} // namespace simapp
