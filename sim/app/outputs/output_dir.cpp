#include "output_dir.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <regex>
#include <sstream>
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
  for (const std::string &name : summary_file_list(dir_ / kSummary))
    if (fs::is_regular_file(dir_ / name, ec))
      found.push_back(dir_ / name);
  for (const auto &entry : fs::directory_iterator(dir_, ec)) {
    const fs::path &p = entry.path();
    if (entry.is_regular_file(ec) && own_name(p.filename().string()) &&
        std::find(found.begin(), found.end(), p) == found.end())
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

std::vector<std::string> summary_file_list(const fs::path &summary)
{
  std::ifstream f(summary, std::ios::binary);
  if (!f)
    return {};
  std::ostringstream text;
  text << f.rdbuf();
  const std::string s = text.str();
  const std::size_t key = s.find("\"files\": [");
  if (key == std::string::npos)
    return {};
  const std::size_t end = s.find(']', key);
  if (end == std::string::npos)
    return {};
  std::vector<std::string> names;
  static const std::regex item("\"([^\"\\\\/]+)\"");
  const std::string list = s.substr(key + 10, end - key - 10);
  for (std::sregex_iterator it(list.begin(), list.end(), item), last; it != last; ++it) {
    const std::string name = (*it)[1];
    if (name != "." && name != "..")
      names.push_back(name);
  }
  return names;
}

} // namespace simapp
