#include "picture_files.h"

#include <cstdio>

#include "sim/core/png_writer.h"

namespace simapp {

PictureFiles::PictureFiles(std::filesystem::path dir, std::string board)
    : dir_(std::move(dir)), board_(std::move(board))
{
}

void PictureFiles::on_picture(const sim::Picture &p)
{
  char name[64];
  std::snprintf(name, sizeof name, "%03d-t%09.3fs.png", p.index, sim::to_seconds(p.time));
  sim::write_png_rgb((dir_ / name).string(), sim::GlassImage::kWidth, sim::GlassImage::kHeight, p.image->rgb);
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
  sheet_.write((dir_ / name).string());
  sheet_.clear();
  return name;
}

} // namespace simapp
