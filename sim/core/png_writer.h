// PNG files through libpng.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sim {

// Writes an 8-bit RGB picture; throws std::runtime_error naming the file on failure.
void write_png_rgb(const std::string &path, int width, int height, std::span<const std::uint8_t> rgb);

} // namespace sim
