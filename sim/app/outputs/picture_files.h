// The pictures of a run: each one written as it comes, a contact sheet per cycle, and a
// line on the terminal for each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/app/contact_sheet.h"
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
};

class PictureFiles final : public sim::PictureSink
{
public:
  PictureFiles(std::filesystem::path dir, std::string board);

  void on_picture(const sim::Picture &p) override;
  // The contact sheet of the cycle that ends here; returns its file name, or "" without pictures.
  std::string close_cycle();

  const std::vector<PictureEntry> &entries() const { return entries_; }

private:
  std::vector<PictureEntry> entries_;
  ContactSheet sheet_;
  int cycles_ = 0;
  std::filesystem::path dir_;
  std::string board_;
};

} // namespace simapp
