// The checks of a scenario that look beyond the glass's screens: the console, the pins,
// screenshots into the output directory and comparisons with reference pictures.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "reference_picture.h"
#include "stop_request.h"
#include "sim/app/outputs/output_dir.h"
#include "sim/app/stylus/scenario.h"
#include "sim/app/stylus/stylus_runner.h"
#include "sim/board/board.h"

namespace simapp {

// The reference pictures of a scenario's compare-screen lines, read before anything runs;
// a picture that cannot be read is a ScenarioError at its line.
class References
{
public:
  explicit References(const Scenario &scenario);
  const sim::GlassImage &at(const std::string &path) const { return pictures_.at(path); }
  std::vector<std::string> paths() const;

private:
  std::map<std::string, sim::GlassImage> pictures_;
};

class ScenarioChecks final : public CheckHost
{
public:
  ScenarioChecks(sim::Board &board, const OutputDir &dir, const References &references, StopRequest &stop)
      : board_(board), dir_(dir), references_(references), stop_(stop)
  {
  }

  std::optional<std::string> check(const Action &a, sim::Time now) override;

  // The pictures that show why `a` failed, written now: the reference beside the glass
  // and the difference for a comparison, the glass for any other check.
  std::vector<std::pair<std::string, std::string>> evidence(const Action &a);
  // Their names, for the check of the outputs against the inputs.
  static std::vector<std::string> evidence_names(const Action &a);

  // Files written in the output directory: screenshots and difference pictures.
  const std::vector<std::string> &files() const { return files_; }
  // The name of the difference picture of a reference ("first-cross.png": "first-cross-diff.png").
  static std::string diff_name(const std::string &reference);

private:
  std::string write_picture(const std::string &name, const sim::GlassImage &image);
  std::string compare(const Action &a);

  sim::Board &board_;
  const OutputDir &dir_;
  const References &references_;
  StopRequest &stop_;
  std::size_t serial_from_ = 0; // where the next wait-serial looks from
  sim::GlassImage glass_;
  std::vector<std::string> files_;
};

} // namespace simapp
