/*
 * Keeps a bus recorder registered with the board for this object's lifetime and renders the glass
 * to PNG on request. The destructor still uses the board, which must therefore outlive this
 * object.
 */
#include "sim/debug/board_views.h"

#include <stdexcept>
#include <system_error>

#include "sim/core/png_writer.h"

namespace sim::debug {

BoardViews::BoardViews(Board &board, std::filesystem::path out_dir)
    : board_(board), out_dir_(std::move(out_dir))
{
  board_.add_observer(watch_, ObserverSet::kBus);
}

BoardViews::~BoardViews() { board_.remove_observer(watch_); }

std::string BoardViews::picture(const std::string &name) const
{
  GlassImage image;
  board_.render_glass(image);
  const std::filesystem::path path = out_dir_ / (name + ".png");
  // In the same directory as the final file, so the rename needs no copy and a half-written
  // picture stays off the final name.
  const std::filesystem::path temporary = out_dir_ / (name + ".png.part");
  std::error_code ec;
  std::filesystem::create_directories(out_dir_, ec);
  write_png_rgb(temporary.string(), GlassImage::kWidth, GlassImage::kHeight, image.rgb);
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    throw std::runtime_error("cannot write " + path.string() + ": " + ec.message());
  }
  return path.string();
}

} // namespace sim::debug
