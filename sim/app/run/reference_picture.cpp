/*
 * Decodes a PNG held in memory into the glass's packed RGB rows, and compares two such images
 * pixel by pixel. libpng reports an error by a jump, which the reader turns into an exception
 * after freeing libpng's structures. The comparison makes the count, the first differences and the
 * marked picture in one pass.
 */
#include "reference_picture.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "sim/app/stylus/input_file.h"

namespace simapp {
namespace {

constexpr std::size_t kFirstShown = 5;
// Far more than any 480 x 800 PNG needs, even with 16-bit channels and no compression.
constexpr std::size_t kLargestPicture = std::size_t(16) << 20;

struct FileCloser
{
  void operator()(std::FILE *f) const { std::fclose(f); }
};

// libpng must not get control back from its error handler. The message goes first into the string
// given to png_create_read_struct, because the code the jump lands on in read_glass_png puts it in
// its exception.
[[noreturn]] void on_error(png_structp png, png_const_charp message)
{
  *static_cast<std::string *>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

} // namespace

sim::GlassImage read_glass_png(const std::string &path)
{
  std::string bytes = read_input_file(path, kLargestPicture, "a reference picture");
  // The stream reads straight from bytes, so bytes is declared first and outlives it.
  std::unique_ptr<std::FILE, FileCloser> file(fmemopen(bytes.data(), bytes.size(), "rb"));
  if (!file)
    throw std::runtime_error(std::string("cannot read it (") + std::strerror(errno) + ")");
  unsigned char signature[8] = {};
  if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0)
    throw std::runtime_error("not a PNG file");
  std::string error;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw std::runtime_error("libpng could not start");
  }
  sim::GlassImage image;
  std::vector<png_byte> row;
  std::vector<png_bytep> rows; // before setjmp: a longjmp skips no destructor
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error("a broken PNG file (" + error + ")");
  }
  png_init_io(png, file.get());
  // The signature check has already taken these 8 bytes from the stream; untold, libpng would look
  // for them again.
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (width != png_uint_32(sim::GlassImage::kWidth) || height != png_uint_32(sim::GlassImage::kHeight)) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error(std::to_string(width) + " x " + std::to_string(height) +
                             " pixels, not the glass's " + std::to_string(sim::GlassImage::kWidth) + " x " +
                             std::to_string(sim::GlassImage::kHeight));
  }
  // Whatever the file's form, rows of 8-bit RGB.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  row.resize(png_get_rowbytes(png, info));
  // The row pointers below step by 3 bytes a pixel, 1440 for a width of 480; longer rows would run
  // into the next one and past the end of the image.
  if (row.size() != std::size_t(width) * 3) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error("an unexpected PNG pixel format");
  }
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    rows[y] = image.rgb.data() + std::size_t(y) * width * 3;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

ScreenDifference compare_glass(const sim::GlassImage &glass, const sim::GlassImage &reference, int tolerance)
{
  ScreenDifference d;
  d.marked = glass;
  const std::size_t pixels = std::size_t(sim::GlassImage::kWidth) * sim::GlassImage::kHeight;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t *g = &glass.rgb[i * 3], *r = &reference.rgb[i * 3];
    std::uint8_t *m = &d.marked.rgb[i * 3];
    // The bytes are subtracted as int, so the sign is kept: with a tolerance of 8, 100 against 108
    // still matches and 100 against 109 differs.
    const bool differs = std::abs(g[0] - r[0]) > tolerance || std::abs(g[1] - r[1]) > tolerance ||
                         std::abs(g[2] - r[2]) > tolerance;
    // A matching pixel keeps a quarter of its brightness, 200 becoming 50, so that the magenta
    // stands out.
    if (!differs) {
      for (int c = 0; c < 3; ++c)
        m[c] = std::uint8_t(m[c] / 4);
      continue;
    }
    m[0] = 0xFF, m[1] = 0x00, m[2] = 0xFF;
    // Only the list is capped, the count goes on. Index 965 is x 5, y 2 at 480 pixels a row.
    if (d.first.size() < kFirstShown)
      d.first.push_back({int(i % sim::GlassImage::kWidth), int(i / sim::GlassImage::kWidth),
                         std::uint32_t(g[0]) << 16 | std::uint32_t(g[1]) << 8 | g[2],
                         std::uint32_t(r[0]) << 16 | std::uint32_t(r[1]) << 8 | r[2]});
    ++d.count;
  }
  return d;
}

} // namespace simapp
