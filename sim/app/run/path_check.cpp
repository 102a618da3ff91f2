/*
 * Tries each output path against the inputs and the earlier outputs, and throws at the first pair
 * that is one file.
 */
#include "path_check.h"

#include "sim/app/outputs/atomic_file.h"

namespace simapp {
namespace {

// equivalent() sees through links but needs files that exist; for an output not yet there the
// resolved paths decide, and one that cannot be resolved counts as different.
bool same_file(const std::filesystem::path &a, const std::filesystem::path &b)
{
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec))
    return true;
  const auto ca = std::filesystem::weakly_canonical(a, ec);
  if (ec)
    return false;
  const auto cb = std::filesystem::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

} // namespace

void check_paths(const std::vector<NamedPath> &inputs, const std::vector<NamedPath> &outputs)
{
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (const NamedPath &in : inputs)
      if (same_file(outputs[i].path, in.path))
        throw OutputError(outputs[i].path.string() + ": the run would write " + outputs[i].role +
                          " over its input (" + in.role + ")");
    // Stopping before i tries each pair once.
    for (std::size_t j = 0; j < i; ++j)
      if (same_file(outputs[i].path, outputs[j].path))
        throw OutputError(outputs[i].path.string() + ": the run would write both " + outputs[j].role +
                          " and " + outputs[i].role + " there");
  }
}

} // namespace simapp
