// The run-length deflate encoder's streams, inflated by zlib: each input must come back
// byte for byte, whatever its runs and however skewed its byte counts.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sim/core/deflate_runs.h"

namespace {

std::vector<std::uint8_t> inflate_raw(const std::vector<std::uint8_t> &stream, std::size_t expected,
                                      int &status)
{
  std::vector<std::uint8_t> out(expected + 16);
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef *>(stream.data());
  z.avail_in = uInt(stream.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  status = inflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return out;
}

// A run of `n` bytes 7 between two other bytes.
std::vector<std::uint8_t> run_of(std::size_t n)
{
  std::vector<std::uint8_t> v{1};
  v.insert(v.end(), n, 7);
  v.push_back(2);
  return v;
}

struct StreamCase
{
  const char *name;
  std::function<std::vector<std::uint8_t>()> make;
};

class RunDeflateStream : public ::testing::TestWithParam<StreamCase>
{
};

TEST_P(RunDeflateStream, InflatesToTheInput)
{
  const std::vector<std::uint8_t> input = GetParam().make();
  sim::RunDeflate deflate;
  // In pieces of at most 1000 bytes, as rows come.
  for (std::size_t at = 0; at < input.size(); at += 1000)
    deflate.add(std::span(input).subspan(at, std::min<std::size_t>(1000, input.size() - at)));
  std::vector<std::uint8_t> stream;
  deflate.finish(stream);
  int status = 0;
  const std::vector<std::uint8_t> back = inflate_raw(stream, input.size(), status);
  EXPECT_EQ(status, Z_STREAM_END);
  EXPECT_TRUE(back == input) << "got " << back.size() << " bytes of " << input.size();
}

// Runs on each side of the longest match (258 after the literal) and of the shortest
// match (3); one byte alone; a single symbol besides the end of the block; byte counts in
// a Fibonacci progression, whose optimal code is deeper than deflate's 15 bits; noise.
INSTANTIATE_TEST_SUITE_P(
    , RunDeflateStream,
    ::testing::Values(
        StreamCase{"empty", [] { return std::vector<std::uint8_t>{}; }},
        StreamCase{"one_byte", [] { return std::vector<std::uint8_t>{0x42}; }},
        StreamCase{"match_limit_runs",
                   [] {
                     std::vector<std::uint8_t> v;
                     for (std::size_t n : {2, 3, 4, 5, 257, 258, 259, 260, 261, 262, 517, 518, 519, 999})
                       for (std::uint8_t b : run_of(n))
                         v.push_back(b);
                     return v;
                   }},
        StreamCase{"one_long_run", [] { return std::vector<std::uint8_t>(100000, 0); }},
        StreamCase{"skewed_counts",
                   [] {
                     std::vector<std::uint8_t> v;
                     std::uint64_t a = 1, b = 1;
                     for (int sym = 0; sym < 24; ++sym, b = a + b, a = b - a)
                       for (std::uint64_t k = 0; k < a; ++k)
                         v.push_back(std::uint8_t(sym * 2 + (k & 1))); // no runs: literals only
                     return v;
                   }},
        StreamCase{"noise",
                   [] {
                     std::mt19937 random(3);
                     std::vector<std::uint8_t> v(50000);
                     for (std::uint8_t &b : v)
                       b = std::uint8_t(random() % 5 == 0 ? 0 : random());
                     return v;
                   }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RunDeflateRuns, AKnownRunIsTheSameStreamAsItsBytes)
{
  sim::RunDeflate by_bytes, by_run;
  std::vector<std::uint8_t> row(1441, 0);
  row[0] = 2;
  by_bytes.add(row);
  by_run.add_run(2, 0, 1440);
  std::vector<std::uint8_t> a, b;
  by_bytes.finish(a);
  by_run.finish(b);
  EXPECT_EQ(a, b);
}

} // namespace
