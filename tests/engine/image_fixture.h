// A board running one of the small test images of tests/images (built by the chip
// presets), per board, skipped when the image is not built.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "sim/board/board.h"
#include "sim/engine/elf_image.h"
#include "sim/engine/image_engine.h"

namespace testimages {

// The board owns the engine; `engine` is a plain pointer into it, valid while the board lives.
// Both are null when the image was not found.
struct LoadedImage
{
  std::unique_ptr<sim::Board> board;
  sim::ImageEngine *engine = nullptr;
  const sim::ElfImage &image() const { return engine->image(); }
  // The symbol must exist in the image, as the lookup is dereferenced unchecked.
  std::uint32_t word(const char *symbol) const { return engine->cpu().read_word(*image().symbol(symbol)); }
};

class ChipImages : public ::testing::TestWithParam<const char *>
{
protected:
  std::string path(const char *name) const
  {
    return std::string(PANELDEMO_SOURCE_DIR) + "/build-" + GetParam() + "/tests/images/" + name + ".elf";
  }
  LoadedImage load(const char *name, sim::BoardConfig config = {})
  {
    if (!std::filesystem::exists(path(name)))
      return {};
    auto engine = std::make_unique<sim::ImageEngine>(sim::ElfImage::load(path(name)));
    LoadedImage r;
    // Taken before the move below, which leaves the unique_ptr null.
    r.engine = engine.get();
    r.board = std::make_unique<sim::Board>(config, std::move(engine));
    return r;
  }
  bool m4() const { return std::string(GetParam()) == "f407"; }
};

} // namespace testimages

// Declares `run` in the caller's scope, so it cannot be wrapped in a block. GTEST_SKIP returns
// from the enclosing function, so use it directly in the body of a ChipImages test, where load,
// path and GetParam are in reach.
#define LOAD_IMAGE_OR_SKIP(run, name)                                                                        \
  testimages::LoadedImage run = load(name);                                                                  \
  if (!run.board)                                                                                            \
  GTEST_SKIP() << path(name) << " is not built (cmake --preset " << GetParam()                               \
               << " && cmake --build --preset " << GetParam() << ")"
