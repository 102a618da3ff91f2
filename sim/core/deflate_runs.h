// A deflate encoder (RFC 1951) for data made mostly of runs of one byte, such as the glass's
// pictures after the "up" filter: a run of three or more bytes becomes matches at distance
// 1, anything else a literal, and the whole input is one block with Huffman codes built for
// it. It looks at eight bytes at a time inside a run, so a flat picture costs little more
// than reading it once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

class RunDeflate
{
public:
  // Input goes in pieces (the rows); a run never reaches across two pieces.
  void add(std::span<const std::uint8_t> piece);
  // The same as adding the piece `first` followed by `count` bytes `fill`.
  void add_run(std::uint8_t first, std::uint8_t fill, std::size_t count);
  // The raw deflate stream (no zlib header or checksum) of everything added, appended to
  // `out`; the encoder is then empty again.
  void finish(std::vector<std::uint8_t> &out);

private:
  void run(std::uint8_t b, std::size_t count);
  // A literal (0..255) or a match: kMatch | length (3..258).
  static constexpr std::uint32_t kMatch = 0x10000;
  std::vector<std::uint32_t> tokens_;
};

} // namespace sim
