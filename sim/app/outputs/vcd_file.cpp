/*
 * Connects a waveform writer to the board for the length of a run, then completes the dump and
 * puts its file in place. Construction registers the writer as an observer; finishing unregisters
 * it, and the destructor does so if finishing never began. Finishing works only once, since it
 * destroys the writer.
 */
#include "vcd_file.h"

#include <cstdio>
#include <stdexcept>

#include "sim/waves/vcd_groups.h"

namespace simapp {

VcdFile::VcdFile(const Options &o, sim::Board &board, StopRequest &stop)
    : board_(board), file_(o.vcd, "the waveform file (--vcd)")
{
  file_.on_failure = [this, &stop] { stop.request(StopRequest::Reason::OutputError, file_.error_text(), 2); };
  sim::VcdConfig config;
  config.from = sim::from_ns(o.vcd_from_ns);
  // The largest value means no end, so it maps to kNever instead of being converted as a time.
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
}

void VcdFile::finish(sim::Time end)
{
  board_.remove_observer(*writer_);
  bool written = true;
  try {
    writer_->finish(end);
  } catch (const std::runtime_error &) {
    written = false; // the file's own error says where and why
  }
  // Read before the reset below, which destroys the writer and its count.
  const std::uint64_t changes = writer_->changes_written();
  writer_.reset();
  if (!written) // never put in place: the temporary file goes with this object
    throw OutputError(file_.failed()
                          ? file_.error_text()
                          : describe_error(file_.target(), "cannot write the waveform file (--vcd)", 0));
  file_.commit();
  std::printf("waveforms: %s (%llu value changes)%s\n", file_.target().c_str(),
              static_cast<unsigned long long>(changes),
              vector_
                  ? ", with the vector D[15:0]: sigrok-cli and PulseView read nothing after its first value"
                  : "");
}

} // namespace simapp
