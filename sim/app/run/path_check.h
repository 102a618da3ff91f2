// Refuses a run that would write over its own inputs, or write one file twice.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace simapp {

struct NamedPath
{
  std::filesystem::path path;
  std::string role; // "--scenario", "compare-screen", "--trace", "summary.json in --out"
};

// Throws OutputError "PATH: ROLE is also ROLE of this run" for the first clash.
void check_paths(const std::vector<NamedPath> &inputs, const std::vector<NamedPath> &outputs);

} // namespace simapp
