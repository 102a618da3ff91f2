// Pictures written by the PNG writer, read back by libpng's decoder, which checks every
// chunk's CRC and the zlib stream's checksum: each must come back pixel for pixel.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "sim/core/png_writer.h"

namespace {

struct Decoded
{
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::string error;
};

[[noreturn]] void on_error(png_structp png, png_const_charp message)
{
  *static_cast<std::string *>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

Decoded decode(std::FILE *f)
{
  Decoded d;
  std::rewind(f);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.error, on_error, on_warning);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return d;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  d.width = int(png_get_image_width(png, info));
  d.height = int(png_get_image_height(png, info));
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8)
    png_error(png, "not 8-bit RGB");
  d.rgb.resize(std::size_t(d.width) * std::size_t(d.height) * 3);
  for (int y = 0; y < d.height; ++y)
    rows.push_back(d.rgb.data() + std::size_t(y) * std::size_t(d.width) * 3);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return d;
}

struct PictureCase
{
  const char *name;
  int width, height;
  int kind; // 0 flat, 1 random bytes, 2 rows that repeat with a few changes
};

class PngWriter : public ::testing::TestWithParam<PictureCase>
{
};

TEST_P(PngWriter, ReadsBackPixelForPixel)
{
  const PictureCase c = GetParam();
  std::vector<std::uint8_t> rgb(std::size_t(c.width) * std::size_t(c.height) * 3);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    const std::size_t x = i % (std::size_t(c.width) * 3);
    rgb[i] = c.kind == 0   ? 0xF8
             : c.kind == 1 ? std::uint8_t(random())
                           : std::uint8_t(x * 7 + (random() % 97 == 0 ? random() : 0));
  }
  std::FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  sim::write_png_rgb(f, c.name, c.width, c.height, rgb);
  const Decoded d = decode(f);
  std::fclose(f);
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.width, c.width);
  EXPECT_EQ(d.height, c.height);
  EXPECT_TRUE(d.rgb == rgb);
}

// Odd widths leave bytes after the last whole eight of a row; random bytes borrow in every
// byte of the filter; a large flat picture has zlib's output fill several data chunks and
// the checksum run over long stretches of zeros.
INSTANTIATE_TEST_SUITE_P(Pictures, PngWriter,
                         ::testing::Values(PictureCase{"one", 1, 1, 1}, PictureCase{"odd", 3, 2, 1},
                                           PictureCase{"noise", 37, 41, 1},
                                           PictureCase{"noise_large", 480, 120, 1},
                                           PictureCase{"flat", 480, 800, 0},
                                           PictureCase{"rows", 480, 800, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PngWriterErrors, APixelCountNotMatchingTheSizeIsRefused)
{
  std::FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const std::vector<std::uint8_t> rgb(10);
  EXPECT_THROW(sim::write_png_rgb(f, "bad", 2, 2, rgb), std::runtime_error);
  std::fclose(f);
}

TEST(PngWriterErrors, AShortWriteIsReported)
{
  std::FILE *full = std::fopen("/dev/full", "w");
  if (full == nullptr)
    GTEST_SKIP() << "no /dev/full on this host";
  std::setvbuf(full, nullptr, _IONBF, 0);
  const std::vector<std::uint8_t> rgb(480 * 800 * 3, 0x10);
  EXPECT_THROW(sim::write_png_rgb(full, "full", 480, 800, rgb), std::runtime_error);
  std::fclose(full);
}

} // namespace
