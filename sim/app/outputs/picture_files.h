// The pictures of a run: each one written as it comes, a contact sheet per cycle, and a
// line on the terminal for each. A picture that cannot be written stops the run (as an
// output error) rather than leaving a gap.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "encoder_pool.h"
#include "output_dir.h"
#include "sim/app/outputs/contact_sheet.h"
#include "sim/app/run/stop_request.h"
#include "sim/board/glass_camera.h"

namespace simapp {

// One picture written, as the summary and the closing table list it.
struct PictureEntry
{
  std::string file;
  sim::Time time;
  std::string reason;
  std::uint64_t writes, reads;
  sim::Time since_previous;
  std::string screen; // as the glass names it ("test 2"), or ""
  // Board time: the part of the time since the previous picture not spent waiting, the bus
  // cycles' part of it, and that busy time in core cycles per bus write.
  sim::Time busy = 0, bus_time = 0;
  std::uint32_t hclk_hz = 0;
  double bus_share() const { return busy != 0 ? double(bus_time) / double(busy) : 0.0; }
  double cycles_per_write() const
  {
    return writes != 0 ? sim::to_seconds(busy) * double(hclk_hz) / double(writes) : 0.0;
  }
};

class PictureFiles final : public sim::PictureSink
{
public:
  // `index_digits`: the width of the pictures' numbers, enough for the run's length.
  // `encoders`: threads that encode and write the files (0: the simulation's own).
  PictureFiles(const OutputDir &dir, std::string board, int index_digits, StopRequest &stop, int encoders);

  // Digits enough for every picture a run of `ms` of virtual time and `cycles` can take
  // (one settled picture per 100 ms at most, one at each reset and one at the end), at
  // least 4.
  static int index_digits(std::uint64_t ms, int cycles);

  void on_picture(const sim::Picture &p) override;
  // The contact sheet of the cycle that ends here, once every file of the cycle is
  // written; returns its file name, or "" without pictures or when it could not be
  // written (the run's stop request says why). A picture that could not be written leaves
  // the entries.
  std::string close_cycle();

  const std::vector<PictureEntry> &entries() const { return entries_; }

private:
  using Write = std::function<void(std::FILE *file, const std::string &path)>;
  // Gives the encoders the writing of `name` through a temporary file (a failure makes a
  // stop request); false when an earlier file failed.
  bool write_file(const std::string &name, Write write);
  // Waits for the encoders; drops the entries of the files they could not write and
  // returns false when one of them is `name`.
  bool settle(const std::string &name);

  std::vector<PictureEntry> entries_;
  ContactSheet sheet_;
  int cycles_ = 0;
  const OutputDir &dir_;
  std::string board_;
  int digits_;
  StopRequest &stop_;
  std::vector<std::string> jobs_; // the file of each job given to the encoders
  EncoderPool encoders_;          // last: finishes its jobs before the rest goes
};

} // namespace simapp
