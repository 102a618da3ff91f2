// stylus.txt: each stylus action as it starts, with its virtual time (and its line, for a
// scenario).
#pragma once

#include <filesystem>
#include <fstream>

#include "sim/app/scenario.h"

namespace simapp {

class StylusLog
{
public:
  explicit StylusLog(const std::filesystem::path &path) : file_(path) {}
  void note(sim::Time t, const Action &a);

private:
  std::ofstream file_;
};

} // namespace simapp
