// The output directory of a run (--out DIR). The program removes only its own files there,
// known by their names: numbered pictures, contact sheets, the fixed names it writes and
// temporary files it left behind; never anything else (a screenshot of an earlier run, named
// by its scenario, stays until a run writes that name again).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace simapp {

class OutputDir
{
public:
  // The fixed names of the files a run writes in the directory.
  static constexpr const char *kSummary = "summary.json";
  static constexpr const char *kConsole = "console.txt";
  static constexpr const char *kStylus = "stylus.txt";
  static constexpr const char *kReport = "report.html";

  // Creates the directory when needed; throws OutputError when it cannot.
  explicit OutputDir(std::filesystem::path dir);

  const std::filesystem::path &path() const { return dir_; }
  std::filesystem::path operator/(const std::string &name) const { return dir_ / name; }

  // The files of an earlier run, found in the directory now: what remove() would remove.
  std::vector<std::filesystem::path> earlier_files() const;
  // Removes those files (found before this run opened its own); throws OutputError when
  // one cannot be removed.
  void remove_earlier_files(const std::vector<std::filesystem::path> &files) const;

  // Whether a file name is one the program writes by its own rule (numbered pictures,
  // contact sheets, fixed names, its temporary files).
  static bool own_name(const std::string &name);

private:
  std::filesystem::path dir_;
};

} // namespace simapp
