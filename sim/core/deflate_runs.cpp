/*
 * Turns byte runs into one deflate block with codes fitted to it. The input calls only append
 * tokens, literals or matches at distance 1, and nothing is encoded until finish, because the
 * Huffman codes need the frequencies of the whole input. There the token counts become code
 * lengths, the lengths become canonical codes, and the lengths are themselves run-length and
 * Huffman coded into the block header ahead of the tokens. Clearing the tokens at the end lets the
 * encoder start a new stream.
 */
#include "deflate_runs.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace sim {
namespace {

constexpr unsigned kLiteralCodes = 286, kEndOfBlock = 256, kFirstLength = 257;
constexpr unsigned kMaxBits = 15, kMaxLengthCodeBits = 7;

// Lengths 3..258: their code (257 + index), extra bits and the extra bits' value (RFC 1951,
// 3.2.5).
struct LengthCode
{
  std::uint16_t symbol;
  std::uint8_t extra_bits;
  std::uint8_t extra;
};

constexpr std::array<LengthCode, 259> make_length_codes()
{
  constexpr std::uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  constexpr std::uint8_t bits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  std::array<LengthCode, 259> t{};
  for (unsigned len = 3; len <= 258; ++len) {
    // Searching down from the last entry gives 258 its own code 285 without extra bits, while 227
    // to 257 share 284. Length 14 stops at base 13, index 9: symbol 266, one extra bit of value 1.
    unsigned c = 28;
    while (base[c] > len)
      --c;
    t[len] = {std::uint16_t(kFirstLength + c), bits[c], std::uint8_t(len - base[c])};
  }
  return t;
}
constexpr std::array<LengthCode, 259> kLengthCodes = make_length_codes();

// Huffman code lengths for `freq` (0: unused symbol), none longer than `limit`, a complete
// code of at least two symbols. Frequencies are halved until the tree fits the limit.
void build_lengths(std::span<const std::uint32_t> freq, unsigned limit, std::span<std::uint8_t> lengths)
{
  const std::size_t n_symbols = freq.size();
  std::vector<std::uint32_t> weight(freq.begin(), freq.end());
  std::size_t used = std::size_t(std::count_if(weight.begin(), weight.end(), [](auto w) { return w != 0; }));
  // Unused symbols are lent weight 1 until there are two. With no input only the end-of-block
  // symbol is counted, so symbol 0 joins it and both get one-bit codes; a lone leaf would get
  // depth 0, which means unused.
  for (std::size_t s = 0; used < 2 && s < n_symbols; ++s)
    if (weight[s] == 0) {
      weight[s] = 1;
      ++used;
    }
  std::vector<std::uint16_t> leaves; // symbols by weight
  for (std::size_t s = 0; s < n_symbols; ++s)
    if (weight[s] != 0)
      leaves.push_back(std::uint16_t(s));
  const std::size_t n = leaves.size();
  // Nodes 0 to n - 1 are the sorted leaves, n to 2n - 2 the internal ones, the root last.
  std::vector<std::uint64_t> w(2 * n - 1);
  std::vector<std::uint32_t> parent(2 * n - 1), depth(2 * n - 1);
  for (;;) {
    std::stable_sort(leaves.begin(), leaves.end(),
                     [&](std::uint16_t a, std::uint16_t b) { return weight[a] < weight[b]; });
    for (std::size_t i = 0; i < n; ++i)
      w[i] = weight[leaves[i]];
    // Two queues: the sorted leaves and the internal nodes, made in increasing weight.
    std::size_t leaf = 0, inner = n;
    // Both queues are in rising weight, so the lighter front is the lightest node left. The test
    // of inner against k keeps it from taking an internal node not yet made, and a tie goes to the
    // leaf.
    for (std::size_t k = n; k < 2 * n - 1; ++k) {
      std::size_t pick[2];
      for (std::size_t &p : pick)
        p = (leaf < n && (inner >= k || w[leaf] <= w[inner])) ? leaf++ : inner++;
      w[k] = w[pick[0]] + w[pick[1]];
      parent[pick[0]] = parent[pick[1]] = std::uint32_t(k);
    }
    depth[2 * n - 2] = 0;
    unsigned deepest = 0;
    // A parent has a higher index than its children, so walking down from the root finds its depth
    // already set.
    for (std::size_t k = 2 * n - 2; k-- > 0;) {
      depth[k] = depth[parent[k]] + 1;
      deepest = std::max(deepest, unsigned(depth[k]));
    }
    if (deepest <= limit)
      break;
    // Halving evens out the weights, and the floor of 1 keeps every used symbol in the tree. At
    // worst all weights reach 1 and the tree is balanced: 9 levels for 286 symbols, 5 for 19, both
    // within their limits, so the loop ends.
    for (std::uint32_t &x : weight)
      if (x != 0)
        x = std::max<std::uint32_t>(1, x >> 1);
  }
  std::fill(lengths.begin(), lengths.end(), std::uint8_t{0});
  for (std::size_t i = 0; i < n; ++i)
    lengths[leaves[i]] = std::uint8_t(depth[i]);
}

// The canonical codes of `lengths`, bit-reversed for the least-significant-first stream.
void build_codes(std::span<const std::uint8_t> lengths, std::span<std::uint16_t> codes)
{
  std::array<std::uint16_t, kMaxBits + 2> count{}, next{};
  for (std::uint8_t l : lengths)
    ++count[l];
  // Unused symbols have length 0 and must not shift the first codes. Lengths 1, 2, 2 give codes 0,
  // 10 and 11, stored reversed as 0, 01 and 11.
  count[0] = 0;
  std::uint16_t code = 0;
  for (unsigned bits = 1; bits <= kMaxBits + 1; ++bits) {
    code = std::uint16_t((code + count[bits - 1]) << 1);
    next[bits] = code;
  }
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    const unsigned l = lengths[s];
    if (l == 0)
      continue;
    std::uint16_t c = next[l]++, reversed = 0;
    for (unsigned b = 0; b < l; ++b, c >>= 1)
      reversed = std::uint16_t((reversed << 1) | (c & 1U));
    codes[s] = reversed;
  }
}

class BitWriter
{
public:
  explicit BitWriter(std::vector<std::uint8_t> &out) : out_(out) {}
  // Bits of the value above `count` must be zero, as they would be or-ed into later fields. At
  // most 31 bits wait between calls, so 32 more still fit the accumulator.
  void put(std::uint32_t bits, unsigned count) // count <= 32
  {
    acc_ |= std::uint64_t(bits) << used_;
    used_ += count;
    if (used_ >= 32) {
      const std::uint8_t b[4] = {std::uint8_t(acc_), std::uint8_t(acc_ >> 8), std::uint8_t(acc_ >> 16),
                                 std::uint8_t(acc_ >> 24)};
      out_.insert(out_.end(), b, b + 4);
      acc_ >>= 32;
      used_ -= 32;
    }
  }
  // The last byte is filled up with zero bits: 11 waiting bits become two bytes.
  void flush()
  {
    for (; used_ > 0; used_ = used_ > 8 ? used_ - 8 : 0, acc_ >>= 8)
      out_.push_back(std::uint8_t(acc_));
  }

private:
  std::vector<std::uint8_t> &out_;
  std::uint64_t acc_ = 0;
  unsigned used_ = 0;
};

// The code lengths of both alphabets, run-length coded with the symbols 16, 17 and 18.
struct LengthSymbol
{
  std::uint8_t symbol, extra_bits, extra;
};

std::vector<LengthSymbol> run_length_code(std::span<const std::uint8_t> lengths)
{
  std::vector<LengthSymbol> out;
  for (std::size_t i = 0; i < lengths.size();) {
    const std::uint8_t l = lengths[i];
    std::size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == l)
      ++run;
    i += run;
    if (l == 0) {
      // Symbol 18 covers 11 to 138 zeros, its extra bits holding the count less 11. A run of 140
      // becomes one of 138 and two plain zeros.
      for (; run >= 11; run -= std::min<std::size_t>(run, 138))
        out.push_back({18, 7, std::uint8_t(std::min<std::size_t>(run, 138) - 11)});
      if (run >= 3) {
        out.push_back({17, 3, std::uint8_t(run - 3)});
        run = 0;
      }
    } else {
      // Symbol 16 repeats the length before it, so the length itself goes out first. Eight fives
      // become 5, a repeat of six and a plain 5.
      out.push_back({l, 0, 0});
      --run;
      for (; run >= 3; run -= std::min<std::size_t>(run, 6))
        out.push_back({16, 2, std::uint8_t(std::min<std::size_t>(run, 6) - 3)});
    }
    for (; run > 0; --run)
      out.push_back({l, 0, 0});
  }
  return out;
}

} // namespace

void RunDeflate::add(std::span<const std::uint8_t> piece)
{
  const std::uint8_t *p = piece.data();
  const std::size_t n = piece.size();
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t b = p[i];
    std::size_t j = i + 1;
    // Every byte of the pattern is the same, so the comparison doesn't depend on byte order. A
    // word that differs is left to the byte loop, which finds the exact end of the run.
    const std::uint64_t pattern = 0x0101010101010101ULL * b;
    for (std::uint64_t word; j + 8 <= n; j += 8) {
      std::memcpy(&word, p + j, 8);
      if (word != pattern)
        break;
    }
    while (j < n && p[j] == b)
      ++j;
    run(b, j - i);
    i = j;
  }
}

void RunDeflate::add_run(std::uint8_t first, std::uint8_t fill, std::size_t count)
{
  if (first != fill) {
    run(first, 1);
    // run needs at least one byte; with zero its count - 1 would wrap round.
    if (count != 0)
      run(fill, count);
  } else {
    run(fill, count + 1);
  }
}

// `count` (at least 1) bytes `b`: a literal, then matches at distance 1.
void RunDeflate::run(std::uint8_t b, std::size_t count)
{
  tokens_.push_back(b);
  std::size_t rest = count - 1;
  while (rest >= 3) {
    // A longest match, but never one that leaves a run too short for another.
    std::size_t len = std::min<std::size_t>(rest, 258);
    // With 260 left, 258 would strand two literals, so 257 and then 3 are taken.
    if (rest > 258 && rest - 258 < 3)
      len = rest - 3;
    tokens_.push_back(kMatch | std::uint32_t(len));
    rest -= len;
  }
  for (; rest > 0; --rest)
    tokens_.push_back(b);
}

void RunDeflate::finish(std::vector<std::uint8_t> &out)
{
  std::array<std::uint32_t, kLiteralCodes> freq{};
  for (const std::uint32_t t : tokens_)
    ++freq[t & kMatch ? kLengthCodes[t & 0x1FF].symbol : t];
  freq[kEndOfBlock] = 1;
  std::array<std::uint8_t, kLiteralCodes> lengths{};
  build_lengths(freq, kMaxBits, lengths);
  std::array<std::uint16_t, kLiteralCodes> codes{};
  build_codes(lengths, codes);

  unsigned hlit = kLiteralCodes;
  while (hlit > kFirstLength && lengths[hlit - 1] == 0)
    --hlit;
  // One distance code, distance 1, of one bit (code 0), whether or not a match uses it.
  std::array<std::uint8_t, kLiteralCodes + 1> all{};
  std::copy_n(lengths.begin(), hlit, all.begin());
  all[hlit] = 1;
  // Both alphabets are coded as one sequence, so a run of equal lengths may cross from the
  // literals into the distance code.
  const std::vector<LengthSymbol> coded = run_length_code(std::span(all.data(), hlit + 1));
  std::array<std::uint32_t, 19> length_freq{};
  for (const LengthSymbol &s : coded)
    ++length_freq[s.symbol];
  std::array<std::uint8_t, 19> length_lengths{};
  build_lengths(length_freq, kMaxLengthCodeBits, length_lengths);
  std::array<std::uint16_t, 19> length_codes{};
  build_codes(length_lengths, length_codes);
  static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};
  unsigned hclen = 19;
  while (hclen > 4 && length_lengths[kOrder[hclen - 1]] == 0)
    --hclen;

  BitWriter bits(out);
  bits.put(1, 1); // the last block
  bits.put(2, 2); // dynamic Huffman codes
  bits.put(hlit - kFirstLength, 5);
  bits.put(0, 5); // one distance code
  bits.put(hclen - 4, 4);
  for (unsigned i = 0; i < hclen; ++i)
    bits.put(length_lengths[kOrder[i]], 3);
  for (const LengthSymbol &s : coded) {
    bits.put(length_codes[s.symbol], length_lengths[s.symbol]);
    if (s.extra_bits)
      bits.put(s.extra, s.extra_bits);
  }
  for (const std::uint32_t t : tokens_) {
    if (t & kMatch) {
      const LengthCode &c = kLengthCodes[t & 0x1FF];
      bits.put(codes[c.symbol], lengths[c.symbol]);
      bits.put(c.extra, c.extra_bits);
      bits.put(0, 1); // distance 1
    } else {
      bits.put(codes[t], lengths[t]);
    }
  }
  bits.put(codes[kEndOfBlock], lengths[kEndOfBlock]);
  bits.flush();
  tokens_.clear();
}

} // namespace sim
