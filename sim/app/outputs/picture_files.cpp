/*
 * Names each picture of a run, hands its writing to the encoder pool and keeps the list of entries
 * that the reports use. on_picture() queues a copy of the pixels and adds a thumbnail to the
 * cycle's sheet; close_cycle() queues the sheet, waits for the pool and drops the entries whose
 * files failed. A job's failure travels two ways: as a stop request for the run, and as an
 * exception that the pool keeps for settle().
 */
#include "picture_files.h"

#include <cstdio>
#include <memory>
#include <new>

#include "atomic_file.h"
#include "sim/app/stylus/screen_names.h"
#include "sim/core/png_writer.h"

namespace simapp {

namespace {
// Pictures that may wait for an encoder: each holds a copy of the glass (1.1 MB).
constexpr std::size_t kQueued = 4;
} // namespace

PictureFiles::PictureFiles(const OutputDir &dir, std::string board, int index_digits, StopRequest &stop,
                           int encoders)
    : dir_(dir), board_(std::move(board)), digits_(index_digits), stop_(stop), encoders_(encoders, kQueued)
{
}

int PictureFiles::index_digits(std::uint64_t ms, int cycles)
{
  // For 2,000,000 ms and 1 cycle this is 20003, so 5 digits; a run of 60,000 ms gives 603 and gets
  // the minimum of 4.
  std::uint64_t most = ms / 100 + std::uint64_t(cycles) + 2;
  int digits = 1;
  while (most >= 10) {
    most /= 10;
    ++digits;
  }
  return digits < 4 ? 4 : digits;
}

bool PictureFiles::write_file(const std::string &name, Write write)
{
  if (stop_.pending() && stop_.reason() == StopRequest::Reason::OutputError)
    return false; // one failure is enough
  // The pool numbers jobs from 0 in the order given, and settle() uses that number as an index
  // here. So each submit needs exactly one push before it, and the list is not cleared between
  // cycles.
  jobs_.push_back(name);
  encoders_.submit([path = dir_ / name, write = std::move(write), &stop = stop_] {
    try {
      AtomicFile file(path, "the picture");
      write(file.get(), path.string());
      file.commit();
    } catch (const std::runtime_error &e) {
      stop.request(StopRequest::Reason::OutputError, e.what(), 2); // may come from any thread
      throw;
    } catch (const std::bad_alloc &) {
      stop.request(StopRequest::Reason::OutputError,
                   describe_error(path, "cannot write the picture: the host's memory ran out", 0), 2);
      throw;
    }
  });
  return true;
}

bool PictureFiles::settle(const std::string &name)
{
  bool written = true;
  for (const EncoderPool::Failure &f : encoders_.wait()) {
    const std::string &file = jobs_[std::size_t(f.job)];
    std::erase_if(entries_, [&](const PictureEntry &e) { return e.file == file; });
    if (file == name)
      written = false;
  }
  return written;
}

void PictureFiles::on_picture(const sim::Picture &p)
{
  char name[80];
  // With 4 digits, picture 7 at 12.345 s becomes "0007-t00012.345s.png". OutputDir::own_name()
  // recognises this pattern, so the two must change together.
  std::snprintf(name, sizeof name, "%0*d-t%09.3fs.png", digits_, p.index, sim::to_seconds(p.time));
  // The encoder works on a copy: the camera's picture changes as the run goes on.
  auto rgb = std::make_shared<const std::vector<std::uint8_t>>(p.image->rgb);
  const bool written = write_file(name, [rgb](std::FILE *f, const std::string &path) {
    sim::write_png_rgb(f, path, sim::GlassImage::kWidth, sim::GlassImage::kHeight, *rgb);
  });
  if (!written)
    return;
  // Listed before the file is known to be written; settle() takes the entry out again if the job
  // failed.
  entries_.push_back({name, p.time, p.reason, p.bus_writes, p.bus_reads, p.since_previous,
                      screen_name(*p.image), p.busy, p.bus_time, p.hclk_hz});
  sheet_.add(p);
  std::printf("[%s] %-22s %-8s %10.3f s virtual%s%s\n", board_.c_str(), name, p.reason.c_str(),
              sim::to_seconds(p.time), entries_.back().screen.empty() ? "" : "  ",
              entries_.back().screen.c_str());
  std::fflush(stdout);
}

std::string PictureFiles::close_cycle()
{
  if (sheet_.empty())
    return {};
  char name[48];
  std::snprintf(name, sizeof name, "contact-cycle-%d.png", ++cycles_);
  auto page = std::make_shared<const ContactSheet::Page>(sheet_.compose());
  const bool given = write_file(name, [page](std::FILE *f, const std::string &path) {
    sim::write_png_rgb(f, path, page->width, page->height, page->rgb);
  });
  sheet_.clear();
  // settle() stands first so that it runs, and waits, even when the sheet was not given to the
  // encoders.
  const bool written = settle(name) && given;
  return written ? name : "";
}

} // namespace simapp
