// stylus.txt: each stylus action as it starts, with its virtual time (and its line, for a
// scenario). Kept in memory too, for the report.
#pragma once

#include <string>
#include <vector>

#include "atomic_file.h"
#include "sim/app/stylus/scenario.h"

namespace simapp {

struct StylusEntry
{
  sim::Time time;
  int line; // 0: the virtual user
  std::string action;
};

class StylusLog
{
public:
  explicit StylusLog(const std::filesystem::path &path) : file_(path, "the stylus log") {}
  void note(sim::Time t, const Action &a);
  void commit() { file_.commit(); }
  const std::vector<StylusEntry> &entries() const { return entries_; }

private:
  AtomicFile file_;
  std::vector<StylusEntry> entries_;
};

} // namespace simapp
