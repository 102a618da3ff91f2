#include "png_writer.h"

#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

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

// The picture data: the zlib stream of the filtered rows, in IDAT chunks of 8 KiB.
class ImageData
{
public:
  explicit ImageData(ChunkWriter &out, const std::string &path) : out_(out), path_(path)
  {
    // Raw deflate: the two header bytes and the checksum are written here, faster.
    if (deflateInit2(&z_, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK)
      throw std::runtime_error(path + ": zlib could not start");
    static constexpr std::uint8_t kHeader[2] = {0x78, 0x01}; // deflate, 32 KiB window, fastest
    append(kHeader, 2);
  }
  ~ImageData() { deflateEnd(&z_); }
  ImageData(const ImageData &) = delete;
  ImageData &operator=(const ImageData &) = delete;

  void add(const std::uint8_t *data, std::size_t n)
  {
    adler_.add(data, n);
    z_.next_in = const_cast<Bytef *>(data);
    z_.avail_in = uInt(n);
    deflate_all(Z_NO_FLUSH);
  }
  void finish()
  {
    z_.next_in = nullptr;
    z_.avail_in = 0;
    deflate_all(Z_FINISH);
    std::uint8_t sum[4];
    put32(sum, adler_.value());
    append(sum, 4);
    if (used_ != 0)
      out_.chunk("IDAT", buffer_.data(), used_);
  }

private:
  void deflate_all(int flush)
  {
    for (;;) {
      z_.next_out = buffer_.data() + used_;
      z_.avail_out = uInt(buffer_.size() - used_);
      const int status = deflate(&z_, flush);
      used_ = buffer_.size() - z_.avail_out;
      if (status == Z_STREAM_ERROR)
        throw std::runtime_error(path_ + ": zlib failed");
      if (used_ == buffer_.size())
        emit();
      else if (flush == Z_NO_FLUSH ? z_.avail_in == 0 : status == Z_STREAM_END)
        return;
    }
  }
  void append(const std::uint8_t *p, std::size_t n)
  {
    for (std::size_t i = 0; i < n; ++i) {
      buffer_[used_++] = p[i];
      if (used_ == buffer_.size())
        emit();
    }
  }
  void emit()
  {
    out_.chunk("IDAT", buffer_.data(), used_);
    used_ = 0;
  }

  ChunkWriter &out_;
  const std::string &path_;
  z_stream z_{};
  Adler32 adler_;
  std::array<std::uint8_t, 8192> buffer_{};
  std::size_t used_ = 0;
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
    // large flat areas: "up" on every row turns repeated rows into zeros and run-length
    // matching packs them about as tightly as the adaptive filters with full deflate, at
    // a quarter of the time (a whole cycle's pictures: 1.4 times the size).
    ImageData data(out, path);
    const std::size_t stride = std::size_t(width) * 3;
    std::vector<std::uint8_t> row(stride + 1);
    row[0] = 2; // up
    const std::uint8_t *above = nullptr;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t *line = rgb.data() + std::size_t(y) * stride;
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
