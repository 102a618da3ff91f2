#include "png_writer.h"

#include <zlib.h>

#include <algorithm>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "deflate_runs.h"

namespace sim {
namespace {

struct FileCloser
{
  void operator()(std::FILE *f) const { std::fclose(f); }
};

void put32(std::uint8_t *p, std::uint32_t v)
{
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

// The zlib stream's checksum of the filtered rows. Those are mostly zeros (a row the same
// as the one above), and a zero only adds the running sum to the second sum: eight zeros
// at once are one multiply.
class Adler32
{
public:
  void add(const std::uint8_t *p, std::size_t n)
  {
    while (n > 0) {
      // Within kBlock bytes neither sum can overflow before it is reduced.
      std::size_t k = n < kBlock ? n : kBlock;
      n -= k;
      for (; k >= 8; k -= 8, p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word == 0) {
          b_ += 8 * a_;
          continue;
        }
        for (int i = 0; i < 8; ++i) {
          a_ += p[i];
          b_ += a_;
        }
      }
      for (; k > 0; --k, ++p) {
        a_ += *p;
        b_ += a_;
      }
      a_ %= kBase;
      b_ %= kBase;
    }
  }
  // `n` zero bytes: they only add the running sum to the second sum, n times.
  void add_zeros(std::size_t n) { b_ = std::uint32_t((b_ + std::uint64_t(n % kBase) * a_) % kBase); }
  std::uint32_t value() const { return (b_ << 16) | a_; }

private:
  static constexpr std::uint32_t kBase = 65521;
  static constexpr std::size_t kBlock = 5552;
  std::uint32_t a_ = 1, b_ = 0;
};

// out[i] = line[i] - above[i] for each byte; blocks of a fixed size, which the compiler
// does in vector registers.
void filter_up(std::uint8_t *__restrict out, const std::uint8_t *__restrict line,
               const std::uint8_t *__restrict above, std::size_t n)
{
  constexpr std::size_t kBlock = 32;
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock)
    for (std::size_t k = 0; k < kBlock; ++k)
      out[i + k] = std::uint8_t(line[i + k] - above[i + k]);
  for (; i < n; ++i)
    out[i] = std::uint8_t(line[i] - above[i]);
}

// Chunks into the file, each with its CRC; the first failed write is kept.
class ChunkWriter
{
public:
  explicit ChunkWriter(std::FILE *file) : file_(file) {}
  void raw(const void *data, std::size_t n)
  {
    if (ok_ && std::fwrite(data, 1, n, file_) != n)
      ok_ = false;
  }
  void chunk(const char type[4], const std::uint8_t *data, std::size_t n)
  {
    std::uint8_t head[8];
    put32(head, std::uint32_t(n));
    std::memcpy(head + 4, type, 4);
    raw(head, 8);
    uLong crc = crc32(0, head + 4, 4);
    if (n != 0) { // zlib's crc32 of a null pointer is its starting value, not a sum
      raw(data, n);
      crc = crc32(crc, data, uInt(n));
    }
    std::uint8_t tail[4];
    put32(tail, std::uint32_t(crc));
    raw(tail, 4);
  }
  bool ok() const { return ok_; }

private:
  std::FILE *file_;
  bool ok_ = true;
};

// The picture data: the zlib stream of the filtered rows (our own run-length deflate, with
// zlib's header and checksum), in IDAT chunks of 8 KiB.
class ImageData
{
public:
  explicit ImageData(ChunkWriter &out) : out_(out) {}

  void add(const std::uint8_t *data, std::size_t n)
  {
    adler_.add(data, n);
    deflate_.add(std::span(data, n));
  }
  // A row with its filter byte whose filtered bytes are all zero (the same as the one above).
  void add_zero_row(std::uint8_t filter, std::size_t n)
  {
    adler_.add(&filter, 1);
    adler_.add_zeros(n);
    deflate_.add_run(filter, 0, n);
  }
  void finish()
  {
    std::vector<std::uint8_t> stream = {0x78, 0x01}; // deflate, 32 KiB window, fastest
    deflate_.finish(stream);
    std::uint8_t sum[4];
    put32(sum, adler_.value());
    stream.insert(stream.end(), sum, sum + 4);
    constexpr std::size_t kChunk = 8192;
    for (std::size_t at = 0; at < stream.size(); at += kChunk)
      out_.chunk("IDAT", stream.data() + at, std::min(kChunk, stream.size() - at));
  }

private:
  ChunkWriter &out_;
  Adler32 adler_;
  RunDeflate deflate_;
};

} // namespace

void write_png_rgb(std::FILE *file, const std::string &path, int width, int height,
                   std::span<const std::uint8_t> rgb)
{
  if (width <= 0 || height <= 0 || rgb.size() != std::size_t(width) * std::size_t(height) * 3)
    throw std::runtime_error(path + ": picture size does not match its pixels");
  ChunkWriter out(file);
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.raw(kSignature, 8);
  std::uint8_t header[13];
  put32(header, std::uint32_t(width));
  put32(header + 4, std::uint32_t(height));
  header[8] = 8;  // bits a sample
  header[9] = 2;  // RGB
  header[10] = 0; // deflate
  header[11] = 0; // the five filters
  header[12] = 0; // not interlaced
  out.chunk("IHDR", header, sizeof header);
  {
    // Fixed choices, so that a picture's bytes depend on its pixels alone. The glass shows
    // large flat areas: "up" on every row turns repeated rows into zeros, and runs of one
    // byte coded as matches at distance 1 pack them about as tightly as the adaptive
    // filters with full deflate.
    ImageData data(out);
    const std::size_t stride = std::size_t(width) * 3;
    std::vector<std::uint8_t> row(stride + 1);
    row[0] = 2; // up
    const std::uint8_t *above = nullptr;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t *line = rgb.data() + std::size_t(y) * stride;
      if (above && std::memcmp(line, above, stride) == 0) {
        data.add_zero_row(row[0], stride);
        above = line;
        continue;
      }
      if (above)
        filter_up(row.data() + 1, line, above, stride);
      else
        std::memcpy(row.data() + 1, line, stride);
      data.add(row.data(), row.size());
      above = line;
    }
    data.finish();
  }
  out.chunk("IEND", nullptr, 0);
  if (!out.ok())
    throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
}

void write_png_rgb(const std::string &path, int width, int height, std::span<const std::uint8_t> rgb)
{
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file)
    throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
  write_png_rgb(file.get(), path, width, height, rgb);
  if (std::fflush(file.get()) != 0 || std::fclose(file.release()) != 0)
    throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
}

} // namespace sim
