#include "vcd_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "sim/waves/vcd_groups.h"

namespace simapp {

VcdFile::VcdFile(const Options &o, sim::Board &board)
    : board_(board), path_(o.vcd), temp_(o.vcd + ".partial-" + std::to_string(::getpid())),
      file_(std::fopen(temp_.c_str(), "w"), std::fclose)
{
  if (!file_)
    throw std::runtime_error(path_ + ": cannot write the waveforms: " + std::strerror(errno));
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
  std::error_code ec;
  if (closed)
    std::filesystem::rename(temp_, path_, ec);
  if (!closed || ec) {
    std::remove(temp_.c_str());
    throw std::runtime_error(path_ + ": cannot write the waveforms");
  }
  std::printf(
      "waveforms: %s (%llu value changes)%s\n", path_.c_str(), static_cast<unsigned long long>(changes),
      vector_ ? ", with the vector D[15:0]: sigrok-cli and PulseView read nothing after its first value"
              : "");
}

} // namespace simapp
