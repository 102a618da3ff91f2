// The output directory of a run (--out DIR). The program removes only its own files there,
// known by their names: numbered pictures, contact sheets, the fixed names it writes and
// temporary files it left behind; never anything else (a screenshot of an earlier run, named
// by its scenario, stays until a run writes that name again). One run at a time: a run
// holds a lock on the directory while it lives, and a second run into it is refused.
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
  // The lock: an empty file that stays there, locked (a record lock) by the run that holds
  // the directory. The lock ends with its process, however that ends.
  static constexpr const char *kLock = ".paneldemo-sim.lock";

  // Creates the directory when needed and locks it; throws OutputError when it cannot, or
  // when another run holds it (naming that run's process).
  explicit OutputDir(std::filesystem::path dir);
  ~OutputDir();
  OutputDir(const OutputDir &) = delete;
  OutputDir &operator=(const OutputDir &) = delete;

  const std::filesystem::path &path() const { return dir_; }
  std::filesystem::path operator/(const std::string &name) const { return dir_ / name; }

  // The files of an earlier run, found in the directory now: what remove() would remove.
  std::vector<std::filesystem::path> earlier_files() const { return earlier_files_in(dir_); }
  // The same for a directory not (yet) held.
  static std::vector<std::filesystem::path> earlier_files_in(const std::filesystem::path &dir);
  // Removes those files (found before this run opened its own); throws OutputError when
  // one cannot be removed.
  void remove_earlier_files(const std::vector<std::filesystem::path> &files) const;

  // Whether a file name is one the program writes by its own rule (numbered pictures,
  // contact sheets, fixed names, its temporary files).
  static bool own_name(const std::string &name);

private:
  std::filesystem::path dir_;
  int lock_ = -1;
};

} // namespace simapp
