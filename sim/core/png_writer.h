// PNG files: 8-bit RGB, every row filtered "up", run-length deflate of our own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace sim {

// Writes an 8-bit RGB picture; throws std::runtime_error naming the file on failure.
void write_png_rgb(const std::string &path, int width, int height, std::span<const std::uint8_t> rgb);
// The same into an open file (not flushed); `name` is for messages.
void write_png_rgb(std::FILE *file, const std::string &name, int width, int height,
                   std::span<const std::uint8_t> rgb);

} // namespace sim
