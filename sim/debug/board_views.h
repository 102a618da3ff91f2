// The simulator's own views of the board for the debugger, whatever core runs the
// firmware: virtual time, a picture of the glass now, the last panel-bus accesses and the
// bus break (a BusWatch among the board's observers, beside the trace).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/debug/bus_watch.h"

namespace sim::debug {

class BoardViews
{
public:
  BoardViews(Board &board, std::filesystem::path out_dir);
  ~BoardViews();
  BoardViews(const BoardViews &) = delete;
  BoardViews &operator=(const BoardViews &) = delete;

  std::uint64_t now_ns() const { return to_ns(board_.clock().now()); }
  // NAME.png in the output directory (written under a temporary name, then renamed);
  // returns the path; throws std::runtime_error with one line when it cannot.
  std::string picture(const std::string &name) const;
  BusWatch &bus() { return watch_; }
  const BusWatch &bus() const { return watch_; }

private:
  Board &board_;
  std::filesystem::path out_dir_;
  BusWatch watch_;
};

} // namespace sim::debug
