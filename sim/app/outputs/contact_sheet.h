// All pictures of a cycle on one sheet, in order, each labelled with its index and virtual
// time, so that the whole demo can be seen at a glance.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/board/glass_camera.h"

namespace simapp {

class ContactSheet
{
public:
  static constexpr int kScale = 4; // thumbnails are a quarter of the glass each way
  static constexpr int kColumns = 8;
  static constexpr int kThumbW = sim::GlassImage::kWidth / kScale;
  static constexpr int kThumbH = sim::GlassImage::kHeight / kScale;

  void add(const sim::Picture &picture);
  bool empty() const { return thumbs_.empty(); }
  void clear() { thumbs_.clear(); }
  // Into an open file (`name` is for messages); nothing without pictures.
  void write(std::FILE *file, const std::string &name) const;

  // The sheet as an RGB picture (at least one thumbnail).
  struct Page
  {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
  };
  Page compose() const;

private:
  struct Thumb
  {
    std::vector<std::uint8_t> rgb;
    std::string label;
  };
  std::vector<Thumb> thumbs_;
};

} // namespace simapp
