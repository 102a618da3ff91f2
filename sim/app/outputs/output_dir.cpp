#include "output_dir.h"

#include <cerrno>
#include <regex>
#include <system_error>

#include "atomic_file.h"

namespace simapp {

namespace fs = std::filesystem;

OutputDir::OutputDir(fs::path dir) : dir_(std::move(dir))
{
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ec)
    throw OutputError(describe_error(dir_, "cannot create the output directory (--out)", ec.value()));
  if (!fs::is_directory(dir_, ec))
    throw OutputError(describe_error(dir_, "cannot write in it (--out): it is not a directory", 0));
}

bool OutputDir::own_name(const std::string &name)
{
  static const std::regex own(R"(([0-9]{3,}-t[0-9]+\.[0-9]{3}s\.png)|(contact-cycle-[0-9]+\.png)|)"
                              R"((summary\.json|console\.txt|stylus\.txt|report\.html)|(\..+\.tmp\.[0-9]+))");
  return std::regex_match(name, own);
}

std::vector<fs::path> OutputDir::earlier_files() const
{
  std::vector<fs::path> found;
  std::error_code ec;
  // Decided from the names alone: a summary.json found there may be anyone's, and its
  // list of files is never taken as permission to remove them.
  for (const auto &entry : fs::directory_iterator(dir_, ec)) {
    const fs::path &p = entry.path();
    if (entry.is_regular_file(ec) && own_name(p.filename().string()))
      found.push_back(p);
  }
  if (ec)
    throw OutputError(describe_error(dir_, "cannot list the output directory (--out)", ec.value()));
  return found;
}

void OutputDir::remove_earlier_files(const std::vector<fs::path> &files) const
{
  for (const fs::path &p : files) {
    std::error_code ec;
    if (!fs::remove(p, ec) && ec)
      throw OutputError(describe_error(p, "cannot remove this file of an earlier run", ec.value()));
  }
}

} // namespace simapp
