// The DWT's window on the core's map: each access at the cycle of the instruction making
// it (image_engine_dwt.cpp).
#pragma once

#include "image_engine_internal.h"

namespace sim {

class ImageEngine::DwtWindow final : public IoHandler
{
public:
  explicit DwtWindow(ImageEngine &e) : e_(e) {}
  std::uint32_t io_read(std::uint32_t address, unsigned size) override;
  void io_write(std::uint32_t address, unsigned size, std::uint32_t value) override;

private:
  ImageEngine &e_;
};

} // namespace sim
