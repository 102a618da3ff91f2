// Compares a window dump (xwd, ZPixmap, 24 or 32 bits a pixel) with an RGB picture (PNG)
// of the same size, pixel by pixel. Exit status 0 when they are the same, 1 when they
// differ (saying how), 2 when a file cannot be read. With --to-png, writes the dump as a
// PNG instead (the README's picture of the window).
// usage: xwd_matches_png SHOT.xwd PICTURE.png (a wider or taller window: the picture
// centred in it, the rest black)
//        xwd_matches_png --to-png SHOT.xwd OUT.png
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::uint32_t be32(const std::vector<unsigned char> &b, std::size_t at)
{
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 |
         b[at + 3];
}

struct Rgb
{
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels; // RGB888
};

bool read_xwd(const char *path, Rgb &out)
{
  std::ifstream f(path, std::ios::binary);
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < 100)
    return false;
  // The header's 25 big-endian words (X11 XWDFileHeader); the byte order of the pixels
  // is its own field.
  const std::uint32_t header = be32(b, 0), format = be32(b, 8), width = be32(b, 16), height = be32(b, 20);
  const std::uint32_t byte_order = be32(b, 28), bpp = be32(b, 44), line = be32(b, 48);
  const std::uint32_t red_mask = be32(b, 56), ncolors = be32(b, 76);
  if (format != 2 || (bpp != 32 && bpp != 24))
    return false;
  const std::size_t data = header + std::size_t(ncolors) * 12;
  if (b.size() < data + std::size_t(line) * height)
    return false;
  out.width = int(width);
  out.height = int(height);
  out.pixels.resize(std::size_t(width) * height * 3);
  const std::size_t step = bpp / 8;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned char *p = &b[data + std::size_t(y) * line + x * step];
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < step; ++i)
        v |= std::uint32_t(p[i]) << (byte_order == 0 ? 8 * i : 8 * (step - 1 - i));
      std::uint8_t *o = &out.pixels[(std::size_t(y) * width + x) * 3];
      const bool rgb = red_mask == 0xFF0000;
      o[0] = std::uint8_t(rgb ? v >> 16 : v);
      o[1] = std::uint8_t(v >> 8);
      o[2] = std::uint8_t(rgb ? v : v >> 16);
    }
  return true;
}

bool read_png(const char *path, Rgb &out)
{
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path))
    return false;
  image.format = PNG_FORMAT_RGB;
  out.width = int(image.width);
  out.height = int(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
}

} // namespace

int main(int argc, char **argv)
{
  if (argc == 4 && std::string(argv[1]) == "--to-png") {
    Rgb shot;
    if (!read_xwd(argv[2], shot)) {
      std::fprintf(stderr, "%s: not a 24- or 32-bit window dump\n", argv[2]);
      return 2;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(shot.width);
    image.height = png_uint_32(shot.height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, argv[3], 0, shot.pixels.data(), 0, nullptr) ? 0 : 2;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: xwd_matches_png SHOT.xwd PICTURE.png\n");
    return 2;
  }
  Rgb shot, picture;
  if (!read_xwd(argv[1], shot)) {
    std::fprintf(stderr, "%s: not a 24- or 32-bit window dump\n", argv[1]);
    return 2;
  }
  if (!read_png(argv[2], picture)) {
    std::fprintf(stderr, "%s: cannot read the picture\n", argv[2]);
    return 2;
  }
  // A window larger than the picture shows it centred between black bars (letterboxed).
  if (shot.width < picture.width || shot.height < picture.height ||
      (shot.width != picture.width && shot.height != picture.height)) {
    std::printf("the window is %dx%d, the picture %dx%d\n", shot.width, shot.height, picture.width,
                picture.height);
    return 1;
  }
  const int left = (shot.width - picture.width) / 2, top = (shot.height - picture.height) / 2;
  std::size_t differ = 0, bars = 0;
  int first_x = 0, first_y = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const std::uint8_t *w = &shot.pixels[(std::size_t(y) * std::size_t(shot.width) + std::size_t(x)) * 3];
      const int px = x - left, py = y - top;
      if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) {
        bars += w[0] != 0 || w[1] != 0 || w[2] != 0;
        continue;
      }
      const std::uint8_t *p =
          &picture.pixels[(std::size_t(py) * std::size_t(picture.width) + std::size_t(px)) * 3];
      if ((w[0] != p[0] || w[1] != p[1] || w[2] != p[2]) && differ++ == 0) {
        first_x = x;
        first_y = y;
      }
    }
  if (differ != 0 || bars != 0) {
    std::printf("%zu pixels of the glass differ (the first at (%d, %d)), %zu of the bars are not black\n",
                differ, first_x, first_y, bars);
    return 1;
  }
  return 0;
}
