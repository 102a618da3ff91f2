// Decoding recorded panel bus traffic into what it draws: the windows set through the
// column and row address registers, the data words streamed after each memory-write
// command, and the pixels those words land on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <tuple>
#include <vector>

#include "sim/core/recorder.h"

namespace test {

struct Window
{
  unsigned x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  unsigned width() const { return x1 >= x0 ? x1 - x0 + 1 : 0; }
  unsigned height() const { return y1 >= y0 ? y1 - y0 + 1 : 0; }
  bool operator==(const Window &o) const
  {
    return std::tie(x0, y0, x1, y1) == std::tie(o.x0, o.y0, o.x1, o.y1);
  }
};

inline std::ostream &operator<<(std::ostream &s, const Window &w)
{
  return s << "[(" << w.x0 << "," << w.y0 << ")-(" << w.x1 << "," << w.y1 << ")]";
}

struct Plot
{
  unsigned x = 0, y = 0;
  std::uint16_t color = 0;
  bool operator==(const Plot &o) const { return x == o.x && y == o.y && color == o.color; }
  bool operator<(const Plot &o) const { return std::tie(y, x, color) < std::tie(o.y, o.x, o.color); }
};

inline std::ostream &operator<<(std::ostream &s, const Plot &p)
{
  return s << "(" << p.x << "," << p.y << " 0x" << std::hex << p.color << std::dec << ")";
}

// One memory-write command: the window in force when it was issued and the words after it,
// with the times of the command and of the last word.
struct Stream
{
  Window window;
  std::vector<std::uint16_t> words;
  sim::Time start = 0, end = 0;
};

// Every memory-write command (0x2C00) of a recording with its window and data words. The
// window is assembled from the byte writes to 0x2A00..0x2A03 (columns) and 0x2B00..0x2B03
// (rows); registers keep their value from one window to the next, as on the panel.
inline std::vector<Stream> streams(const std::vector<sim::BusAccess> &bus)
{
  std::vector<Stream> out;
  unsigned col[4] = {0, 0, 0, 0}, row[4] = {0, 0, 0, 0};
  std::uint16_t cmd = 0;
  bool streaming = false;
  for (const auto &a : bus) {
    if (a.op == sim::BusOp::WriteReg) {
      cmd = a.value;
      streaming = false;
      if (cmd == 0x2C00) {
        Stream s;
        s.window = {(col[0] << 8) | col[1], (row[0] << 8) | row[1], (col[2] << 8) | col[3],
                    (row[2] << 8) | row[3]};
        s.start = s.end = a.t;
        out.push_back(s);
        streaming = true;
      }
      continue;
    }
    if (a.op != sim::BusOp::WriteRam)
      continue;
    if (streaming) {
      out.back().words.push_back(a.value);
      out.back().end = a.t;
    } else if (cmd >= 0x2A00 && cmd <= 0x2A03) {
      col[cmd - 0x2A00] = a.value & 0xFF;
    } else if (cmd >= 0x2B00 && cmd <= 0x2B03) {
      row[cmd - 0x2B00] = a.value & 0xFF;
    }
  }
  return out;
}

// The memory-write commands of a recording that carried data, leaving out the bare window
// resets that end most drawing operations.
inline std::vector<Stream> drawn(const std::vector<sim::BusAccess> &bus)
{
  std::vector<Stream> out;
  for (auto &s : streams(bus))
    if (!s.words.empty())
      out.push_back(s);
  return out;
}

// Every data word written after a window, placed by walking the window row by row from its
// top-left corner (and wrapping back to it, as the panel does, when the window is full).
inline std::vector<Plot> plots(const std::vector<sim::BusAccess> &bus)
{
  std::vector<Plot> out;
  for (const auto &s : streams(bus)) {
    const unsigned w = s.window.width(), h = s.window.height();
    if (w == 0 || h == 0)
      continue;
    for (std::size_t i = 0; i < s.words.size(); ++i) {
      const std::size_t k = i % (std::size_t(w) * h);
      out.push_back({unsigned(s.window.x0 + k % w), unsigned(s.window.y0 + k / w), s.words[i]});
    }
  }
  return out;
}

// The windows of every memory-write command of a recording.
inline std::vector<Window> windows(const std::vector<sim::BusAccess> &bus)
{
  std::vector<Window> out;
  for (const auto &s : streams(bus))
    out.push_back(s.window);
  return out;
}

// The recording is one fill: a single window w streamed with exactly its area of `color`,
// followed by nothing but the window reset to the whole panel (width x height).
inline ::testing::AssertionResult one_fill(const std::vector<sim::BusAccess> &bus, Window w,
                                           std::uint16_t color, unsigned width, unsigned height)
{
  const auto s = streams(bus);
  if (s.empty())
    return ::testing::AssertionFailure() << "no memory-write command";
  if (!(s[0].window == w))
    return ::testing::AssertionFailure() << "window " << s[0].window << ", want " << w;
  const std::size_t area = std::size_t(w.width()) * w.height();
  if (s[0].words.size() != area)
    return ::testing::AssertionFailure() << s[0].words.size() << " words, want " << area;
  for (std::size_t i = 0; i < area; ++i)
    if (s[0].words[i] != color)
      return ::testing::AssertionFailure()
             << "word " << i << " is 0x" << std::hex << s[0].words[i] << ", want 0x" << color;
  const Window whole{0, 0, width - 1, height - 1};
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (!(s[i].window == whole) || !s[i].words.empty())
      return ::testing::AssertionFailure()
             << "after the fill: window " << s[i].window << " with " << s[i].words.size() << " words";
  }
  return ::testing::AssertionSuccess();
}

} // namespace test
