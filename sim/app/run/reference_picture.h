// Reference pictures of compare-screen: PNG files of the glass (480 x 800), read before
// the run, and the comparison of the glass with one of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/board.h"

namespace simapp {

// Reads an 8-bit RGB or RGBA PNG of the glass's size; throws std::runtime_error with the
// reason (without the file name) when it cannot.
sim::GlassImage read_glass_png(const std::string &path);

struct ScreenDifference
{
  struct Pixel
  {
    int x, y;
    std::uint32_t glass, reference; // 0xRRGGBB
  };
  std::uint64_t count = 0;  // pixels that differ by more than the tolerance
  std::vector<Pixel> first; // the first few, in reading order
  sim::GlassImage marked;   // the glass dimmed, the differing pixels in magenta
};

// Pixel by pixel: a pixel differs when one of its channels differs by more than `tolerance`.
ScreenDifference compare_glass(const sim::GlassImage &glass, const sim::GlassImage &reference, int tolerance);

} // namespace simapp
