#include "picture_files.h"

#include <cstdio>

#include "atomic_file.h"
#include "sim/core/png_writer.h"

namespace simapp {

PictureFiles::PictureFiles(const OutputDir &dir, std::string board, int index_digits, StopRequest &stop)
    : dir_(dir), board_(std::move(board)), digits_(index_digits), stop_(stop)
{
}

int PictureFiles::index_digits(std::uint64_t ms, int cycles)
{
  std::uint64_t most = ms / 100 + std::uint64_t(cycles) + 2;
  int digits = 1;
  while (most >= 10) {
    most /= 10;
    ++digits;
  }
  return digits < 4 ? 4 : digits;
}

template <typename Write> bool PictureFiles::write_file(const std::string &name, Write write)
{
  if (stop_.pending() && stop_.reason() == StopRequest::Reason::OutputError)
    return false; // one failure is enough
  try {
    AtomicFile file(dir_ / name, "the picture");
    write(file.get(), (dir_ / name).string());
    file.commit();
    return true;
  } catch (const std::runtime_error &e) {
    stop_.request(StopRequest::Reason::OutputError, e.what(), 2);
    return false;
  }
}

void PictureFiles::on_picture(const sim::Picture &p)
{
  char name[80];
  std::snprintf(name, sizeof name, "%0*d-t%09.3fs.png", digits_, p.index, sim::to_seconds(p.time));
  const bool written = write_file(name, [&](std::FILE *f, const std::string &path) {
    sim::write_png_rgb(f, path, sim::GlassImage::kWidth, sim::GlassImage::kHeight, p.image->rgb);
  });
  if (!written)
    return;
  entries_.push_back({name, p.time, p.reason, p.bus_writes, p.bus_reads, p.since_previous});
  sheet_.add(p);
  std::printf("[%s] %-22s %-8s %10.3f s virtual\n", board_.c_str(), name, p.reason.c_str(),
              sim::to_seconds(p.time));
  std::fflush(stdout);
}

std::string PictureFiles::close_cycle()
{
  if (sheet_.empty())
    return {};
  char name[48];
  std::snprintf(name, sizeof name, "contact-cycle-%d.png", ++cycles_);
  const bool written =
      write_file(name, [&](std::FILE *f, const std::string &path) { sheet_.write(f, path); });
  sheet_.clear();
  return written ? name : "";
}

} // namespace simapp
