/*
 * Carries one run from its options to its exit status. The inputs are read and held against the
 * output paths, then the outputs are opened and the board is made, and after that the files of an
 * earlier run go. The stylus callbacks, the scenario's checks and the console watch meet in one
 * Expectations and one StopRequest, both locals of run_simulation that the other objects refer to.
 * When the cycles are over the files are put in place one after another, and the verdict is
 * decided again along the way, since a file that fails leaves its error in the same StopRequest.
 */
#include "run.h"

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <regex>

#include "closing_report.h"
#include "expectations.h"
#include "path_check.h"
#include "run_loop.h"
#include "run_watch.h"
#include "scenario_checks.h"
#include "serial_input.h"
#include "stop_request.h"
#include "verdict.h"
#include "sim/app/outputs/atomic_file.h"
#include "sim/app/outputs/junit.h"
#include "sim/app/outputs/output_dir.h"
#include "sim/app/outputs/picture_files.h"
#include "sim/app/outputs/report_page.h"
#include "sim/app/outputs/run_record.h"
#include "sim/app/outputs/stylus_log.h"
#include "sim/app/outputs/summary.h"
#include "sim/app/outputs/trace_file.h"
#include "sim/app/outputs/vcd_file.h"
#include "sim/app/stylus/scenario.h"
#include "sim/app/stylus/stylus_runner.h"
#include "sim/app/stylus/virtual_user.h"
#include "sim/app/window/live_window.h"
#include "sim/board/glass_camera.h"

namespace simapp {
namespace {

namespace fs = std::filesystem;

// What the run reads: the scenario and its reference pictures, all checked before anything
// is written or removed.
struct Inputs
{
  std::optional<Scenario> scenario;
  std::optional<References> references;
  std::string serial; // --serial-in FILE's bytes
};

// A screenshot cannot take a name the run gives its own pictures: it would be written over
// by them, or removed by the next run as one of them.
void check_screenshot_names(const Scenario &s)
{
  static const std::regex evidence(R"(line-[0-9]+-glass\.png)");
  std::map<std::string, int> taken; // the pictures of the checks, by the line they belong to
  for (const Action &a : s.actions) {
    if (a.kind == Action::Kind::Screenshot)
      continue;
    // emplace keeps the first entry of a name, so when several checks make the same picture the
    // message below names the first of them.
    if (a.kind == Action::Kind::CompareScreen)
      taken.emplace(ScenarioChecks::diff_name(a.text), a.line);
    if (a.is_check())
      for (const std::string &name : ScenarioChecks::evidence_names(a))
        taken.emplace(name, a.line);
  }
  // A second pass, so that a screenshot is also held against checks that come after it in the
  // scenario.
  for (const Action &a : s.actions) {
    if (a.kind != Action::Kind::Screenshot)
      continue;
    const std::string shot = "screenshot " + a.text + ": ";
    if (OutputDir::own_name(a.text))
      throw ScenarioError(
          s.name, a.line,
          shot + "the run names its own pictures so (NNNN-tSSSSS.SSSs.png, contact-cycle-N.png), "
                 "and replaces or removes them: choose another name");
    if (std::regex_match(a.text, evidence))
      throw ScenarioError(s.name, a.line,
                          shot + "the run names the picture of a failed check so (line-N-glass.png): choose "
                                 "another name");
    if (const auto clash = taken.find(a.text); clash != taken.end())
      throw ScenarioError(s.name, a.line,
                          shot + "the run gives that name to a picture of the check at line " +
                              std::to_string(clash->second) + ": choose another name");
  }
}

// Without --scenario both optionals stay empty, which the rest of the run takes as having no
// script and no checks. Screenshot names are checked before the reference pictures are loaded. A
// --serial-in of "-" leaves serial empty, because run_simulation connects the terminal instead.
Inputs read_inputs(const Options &o)
{
  Inputs in;
  if (!o.scenario.empty()) {
    in.scenario = load_scenario(o.scenario);
    check_screenshot_names(*in.scenario);
    in.references.emplace(*in.scenario);
  }
  if (!o.serial_in.empty() && o.serial_in != "-")
    in.serial = read_serial_file(o.serial_in);
  return in;
}

// Every file the run may write, against every file it reads.
void check_outputs_against_inputs(const Options &o, const Inputs &in)
{
  // These lists are made by hand from the options and the scenario: a new file that the run reads
  // or writes needs an entry here, or a clash with it goes unnoticed.
  std::vector<NamedPath> inputs, outputs;
  // A scenario given as "-" names no file, so there is no path to protect.
  if (in.scenario && o.scenario != "-")
    inputs.push_back({o.scenario, "--scenario"});
  if (!o.serial_in.empty() && o.serial_in != "-")
    inputs.push_back({o.serial_in, "--serial-in"});
  if (!o.image.empty())
    inputs.push_back({o.image, "--image"});
  if (in.references)
    for (const std::string &p : in.references->paths())
      inputs.push_back({p, "compare-screen"});
  const fs::path dir(o.out);
  if (!o.trace.empty())
    outputs.push_back({o.trace, "the trace (--trace)"});
  if (!o.junit.empty())
    outputs.push_back({o.junit, "the JUnit file (--junit)"});
  if (!o.vcd.empty())
    outputs.push_back({o.vcd, "the waveform file (--vcd)"});
  for (const char *name : {OutputDir::kSummary, OutputDir::kConsole, OutputDir::kStylus, OutputDir::kReport})
    outputs.push_back({dir / name, std::string(name) + " of --out"});
  outputs.push_back({dir / OutputDir::kLock, "the lock of --out"});
  if (in.scenario)
    for (const Action &a : in.scenario->actions) {
      if (a.kind == Action::Kind::Screenshot)
        outputs.push_back({dir / a.text, "screenshot " + a.text});
      if (a.kind == Action::Kind::CompareScreen)
        outputs.push_back({dir / ScenarioChecks::diff_name(a.text), "the difference picture of " + a.text});
      if (a.is_check())
        for (const std::string &name : ScenarioChecks::evidence_names(a))
          outputs.push_back({dir / name, "a picture of why line " + std::to_string(a.line) + " failed"});
    }
  // The outputs are also tried against each other here, so two screenshots of one name, or a
  // --trace and a --vcd with the same path, end the run before it starts.
  check_paths(inputs, outputs);
  // Pictures of an earlier run are removed: none of them may be an input.
  std::error_code ec;
  // With the error code a directory that does not exist yet is simply false and does not throw. An
  // earlier file may share its name with an output of this run, which is no clash, so each one is
  // tried alone against the inputs and not added to outputs.
  if (fs::is_directory(dir, ec))
    for (const fs::path &old : OutputDir::earlier_files_in(dir)) {
      std::vector<NamedPath> one{{old, "a file of an earlier run, removed by this one"}};
      check_paths(inputs, one);
    }
}

void print_banner(const Options &o, const fs::path &dir, bool scenario, const sim::Engine &engine)
{
  if (runs_until_quit(o))
    std::printf("paneldemo-sim: board %s in a window until it is quit (keys: R reset button, Space pause, S "
                "picture, Q or Esc quit), writing to %s\n",
                o.board.c_str(), dir.string().c_str());
  else
    std::printf("paneldemo-sim: board %s, %d cycle%s, limit %" PRIu64 " ms of virtual time, writing to %s\n",
                o.board.c_str(), o.cycles, o.cycles == 1 ? "" : "s", o.ms, dir.string().c_str());
  if (engine.image_file().empty())
    std::printf("engine: %s\n", engine.name());
  else
    std::printf("engine: %s, %s (build id %s)\n", engine.name(), engine.image_file().c_str(),
                engine.build_id().c_str());
  const char *user = o.window && !o.virtual_user ? "the mouse" : "the virtual user";
  std::printf("stylus: %s%s\n", scenario ? ("scenario " + o.scenario).c_str() : user,
              scenario && o.window ? ", and the mouse" : "");
}

// The files written at the end, opened (as temporary files) before anything is removed.
struct EndFiles
{
  explicit EndFiles(const OutputDir &dir, const Options &o)
      : summary(dir / OutputDir::kSummary, "the summary"),
        console(dir / OutputDir::kConsole, "the console text"),
        report(dir / OutputDir::kReport, "the report page")
  {
    if (!o.junit.empty())
      junit.emplace(o.junit, "the JUnit file (--junit)");
  }
  AtomicFile summary, console, report;
  std::optional<AtomicFile> junit;
};

// A file put in place; a failure becomes the run's output error instead of ending it, so
// that the files after it are still written. False when it failed.
bool put_noting(StopRequest &stop, const std::function<void()> &put)
{
  try {
    put();
    return true;
  } catch (const OutputError &e) {
    // Status 2 is the exit status of an output error. Any other type of exception is not caught
    // and still ends the run.
    stop.request(StopRequest::Reason::OutputError, e.what(), 2);
    return false;
  }
}

// The scenario's checks as expectations, and their results as they come.
class ScenarioExpectations
{
public:
  ScenarioExpectations(const Scenario &s, Expectations &expectations, StopRequest &stop)
      : expectations_(expectations), stop_(stop)
  {
    for (const Action &a : s.actions)
      if (a.is_check())
        index_[a.line] = expectations_.add_check(describe(a), s.name + ":" + std::to_string(a.line));
  }
  void on_action(sim::Time t, const Action &a)
  {
    if (a.is_check())
      expectations_.start(index_.at(a.line), t);
  }
  void on_check(sim::Time t, const Action &a, const std::string &failure, ScenarioChecks &checks,
                std::size_t console_at)
  {
    const std::size_t i = index_.at(a.line);
    // An empty failure text is how a check that passed is told.
    if (failure.empty()) {
      expectations_.pass(i, t);
      return;
    }
    // The failure is recorded with its evidence before the stop is requested; the message of the
    // stop is then put together from the stored entry, as in "boot.txt:12: WHAT: FAILURE".
    expectations_.fail(i, t, failure, checks.evidence(a), console_at);
    const Expectation &e = expectations_.all()[i];
    stop_.request(StopRequest::Reason::Failed, e.where + ": " + e.what + ": " + failure, 1);
  }

private:
  Expectations &expectations_;
  StopRequest &stop_;
  std::map<int, std::size_t> index_;
};

// Tells how far the script came. A finished script has no stopped line and no reason. Otherwise
// the line is that of the action in progress or, between two actions, of the next one: with 3 of 5
// done that is s.actions[3], the fourth.
ScenarioProgress progress_of(const Scenario &s, const StylusRunner &runner, const Expectations &expectations,
                             const std::string &ending)
{
  ScenarioProgress p;
  p.file = s.name;
  p.actions = s.actions.size();
  p.done = runner.actions_done();
  p.finished = runner.finished();
  p.unseen_strokes = runner.unseen_strokes();
  if (p.finished)
    return p;
  if (runner.current()) {
    p.stopped_line = runner.current()->line;
    p.stopped_action = describe(*runner.current());
  } else if (p.done < s.actions.size()) {
    p.stopped_line = s.actions[p.done].line;
    p.stopped_action = describe(s.actions[p.done]);
  }
  p.reason = ending;
  // A failed check explains the stop better than the general ending does. It is found by its
  // place, so the text built here must keep the form that ScenarioExpectations gave it.
  if (runner.failed())
    for (const Expectation &e : expectations.all())
      if (e.state == Expectation::State::Failed && e.where == s.name + ":" + std::to_string(p.stopped_line))
        p.reason = e.message;
  return p;
}

std::string ending_text(const LoopOutcome &outcome, const StopRequest &stop)
{
  // There is no default case, so that a compiler can warn when a new kind of stop has no text
  // here.
  switch (outcome.last.stop) {
  case sim::RunResult::Stop::SystemReset:
    return "the run ended at the system reset";
  case sim::RunResult::Stop::TimeLimit:
    return "the run reached its time limit";
  case sim::RunResult::Stop::Halted:
    return "the core halted";
  case sim::RunResult::Stop::Debugger:
    return "the debugger ended the run";
  case sim::RunResult::Stop::Exited:
    return "the image exited";
  case sim::RunResult::Stop::Interrupted:
    break;
  }
  // An interruption that came with a StopRequest is told in the words of that request; without one
  // only the engine's reason for it is known.
  return stop.reason() == StopRequest::Reason::None ? sim::interruption_name(outcome.last.why)
                                                    : stop.message();
}

} // namespace

sim::BoardConfig board_config(const Options &o)
{
  sim::BoardConfig config;
  config.crystal_works = !o.no_crystal;
  config.panel_id = o.panel_id;
  config.touch_controller = !o.no_touch;
  config.touch.crossed = o.touch_crossed;
  config.touch.seed = o.touch_seed;
  // A negative value means that none was chosen and leaves the noise that BoardConfig starts with.
  if (o.touch_noise >= 0)
    config.touch.noise = o.touch_noise;
  return config;
}

int run_simulation(const Options &o, const BoardFactory &make_board, const CompanionFactory &make_companion)
{
  // Not used by name again: it works by being alive, and as the first local it outlives everything
  // below.
  SignalStop signals;
  // Declared ahead of the trace, the board and the callbacks that keep a reference to it, so that
  // it is destroyed after them.
  StopRequest stop;

  // Inputs first, then the outputs opened, then the board; only then is anything removed.
  Inputs in = read_inputs(o);
  check_outputs_against_inputs(o, in);
  // A window that cannot open is told before anything is touched.
  std::optional<LiveWindow> window;
  if (o.window)
    window.emplace(o);
  const OutputDir dir(o.out);
  // Listed before this run opens any file in the directory, so that the removal further down
  // cannot take one of the new files.
  const std::vector<fs::path> earlier = dir.earlier_files();
  std::optional<TraceFile> trace;
  if (!o.trace.empty())
    trace.emplace(o.trace, o.trace_pins, stop);
  EndFiles end_files(dir, o);
  StylusLog stylus_log(dir / OutputDir::kStylus);
  const std::unique_ptr<sim::Board> board_owner = make_board(board_config(o));
  sim::Board &board = *board_owner;
  if (o.strict)
    board.mcu().rules().on_broken = [&stop](const sim::BrokenRule &b) {
      stop.request(StopRequest::Reason::RuleBroken, b.rule + ": " + b.text + " (--strict)",
                   kStrictExitStatus);
    };
  // trace is used without a test, so --trace-regs must come only together with --trace. An engine
  // without registers is refused here, while the earlier run's files are still in place.
  if (o.trace_regs && !trace->watch_registers(board))
    throw std::runtime_error("--trace-regs: the " + std::string(board.engine().name()) +
                             " engine has no register level");
  std::optional<VcdFile> vcd;
  if (!o.vcd.empty())
    vcd.emplace(o, board, stop);
  // The board is made and the trace, waveform and end files are open by now; a throw from any of
  // those steps leaves the earlier run's files where they were.
  dir.remove_earlier_files(earlier);
  if (trace)
    trace->attach(board);

  print_banner(o, dir.path(), in.scenario.has_value(), board.engine());
  // A live session's pictures are few: their names stay short.
  PictureFiles files(dir, o.board, runs_until_quit(o) ? 4 : PictureFiles::index_digits(o.ms, o.cycles), stop,
                     o.encoders >= 0 ? o.encoders : EncoderPool::default_threads());
  sim::GlassCamera camera(board, files);

  Expectations expectations;
  for (const std::string &t : o.expect_text)
    expectations.expect_text(t);
  for (const std::string &t : o.fail_text)
    expectations.fail_text(t);
  std::optional<ScenarioExpectations> scenario_expectations;
  // Filled together with scenario_expectations and only for a scenario, which is why on_check
  // below may use both without a test.
  std::optional<ScenarioChecks> checks;
  std::unique_ptr<ActionSource> source;
  if (in.scenario) {
    scenario_expectations.emplace(*in.scenario, expectations, stop);
    checks.emplace(board, dir, *in.references, stop);
    source = std::make_unique<ScriptSource>(in.scenario->actions);
  } else if (o.window && !o.virtual_user) { // the mouse is the stylus
    // An empty script gives the runner nothing to do of its own, while the set-up below stays the
    // same for every source.
    source = std::make_unique<ScriptSource>(std::vector<Action>{});
  } else {
    // The seed is the one board_config gives to the touch controller, so a single option settles
    // both.
    source = std::make_unique<VirtualUser>(o.touch_seed);
  }
  StylusRunner stylus(board.clock(), board.touch_layer(), board.panel(), *source);
  // The callbacks are set before stylus.start(), so that the first action is not missed. They
  // capture locals by reference; all of these are declared before stylus and so outlive it.
  stylus.on_action = [&](sim::Time t, const Action &a) {
    stylus_log.note(t, a);
    if (scenario_expectations)
      scenario_expectations->on_action(t, a);
  };
  if (checks) {
    stylus.set_check_host(&*checks);
    stylus.on_check = [&](sim::Time t, const Action &a, const std::string &failure) {
      // The console's size is taken at the moment the check is decided, so that a failure can be
      // placed in the text that had come by then.
      scenario_expectations->on_check(t, a, failure, *checks, board.console().size());
    };
  }
  stylus.on_type = [&](const std::string &text) { board.mcu().serial_in(board.console_usart(), text); };
  // The whole file is handed over before the first cycle; without a file the text is empty.
  board.mcu().serial_in(board.console_usart(), in.serial);
  std::optional<TerminalInput> terminal;
  if (o.serial_in == "-")
    terminal.emplace(board);
  RunWatch watch(board, stop, expectations);
  stylus.start();
  const std::unique_ptr<sim::LiveView> live = window ? window->attach(board, camera, stylus_log) : nullptr;

  // Declared after the board, which gives the order that run.h promises: the companion is
  // destroyed first.
  const std::unique_ptr<RunCompanion> companion = make_companion ? make_companion(board) : nullptr;
  // The reset handler is called inside run_cycles for each system reset, including the last one,
  // after which no new cycle starts.
  const LoopOutcome outcome = run_cycles(o, board, camera, files, [&] {
    stylus.system_reset(board.clock().now());
    if (live)
      live->system_reset();
  });
  // close() counts a --fail-text not seen as passed, so the watch must have had its last look
  // before it.
  watch.final_look();
  expectations.close(outcome.end);

  // The files of the run; the verdict counts any that failed, and names only those written.
  std::vector<std::string> written;
  // The waveform and the trace lie at paths of the user's choice, not under names of --out, so
  // they are not added to written.
  if (vcd)
    put_noting(stop, [&] { vcd->finish(outcome.end); });
  if (trace)
    put_noting(stop, [&] { trace->commit(); });
  if (put_noting(stop, [&] { stylus_log.commit(); }))
    written.push_back(OutputDir::kStylus);
  end_files.console.write(board.console());
  if (put_noting(stop, [&] { end_files.console.commit(); }))
    written.push_back(OutputDir::kConsole);
  std::optional<ScenarioProgress> progress;
  if (in.scenario)
    progress = progress_of(*in.scenario, stylus, expectations, ending_text(outcome, stop));
  // Decided after the commits above, so that an output error from any of them already counts.
  Verdict verdict = decide(o, outcome, stop, expectations, progress);

  // Filled by position: the values must keep the order of RunRecord's members, and a member added
  // in their midst needs its value here.
  RunRecord record{o,
                   outcome,
                   stop_word(outcome, stop),
                   verdict,
                   files.entries(),
                   stylus_log.entries(),
                   expectations,
                   progress,
                   board.console(),
                   board.touch_controller(),
                   board.engine(),
                   checks ? checks->files() : std::vector<std::string>{},
                   {}};
  record.rules = &board.mcu().rules();
  for (const PictureEntry &p : files.entries())
    record.files.push_back(p.file);
  // A cycle without a contact sheet has an empty name in the list, which is no file to show.
  for (const std::string &sheet : outcome.sheets)
    if (!sheet.empty())
      record.files.push_back(sheet);
  record.files.insert(record.files.end(), record.screenshots.begin(), record.screenshots.end());
  record.files.insert(record.files.end(), written.begin(), written.end());

  // The summary goes last, so that it tells how every other file went: each file is
  // written with the verdict as it stands, counting the failures of those before it.
  record.files.push_back(OutputDir::kSummary);
  // The summary and the report are listed before either is written, so that the page can name
  // both. The report's name has to stay the last one, because pop_back below takes it off again
  // when the page cannot be put in place.
  record.files.push_back(OutputDir::kReport);
  write_report_page(end_files.report, record);
  if (!put_noting(stop, [&] { end_files.report.commit(); }))
    record.files.pop_back();
  verdict = decide(o, outcome, stop, expectations, progress);
  if (end_files.junit) {
    write_junit(*end_files.junit, record);
    // A failure here can no longer reach the report page, which is already in place; it reaches
    // the summary's turn through the verdict decided next.
    put_noting(stop, [&] { end_files.junit->commit(); });
    verdict = decide(o, outcome, stop, expectations, progress);
  }
  write_summary(end_files.summary, record);
  // A summary that fails cannot tell of it itself, so the verdict is decided once more for the
  // closing report and the exit status.
  put_noting(stop, [&] { end_files.summary.commit(); });
  verdict = decide(o, outcome, stop, expectations, progress);
  print_closing_report(o, dir.path(), board, outcome, record);
  // Told only now, when no later file can change the exit status.
  if (companion)
    companion->finished(verdict.exit_status);
  return verdict.exit_status;
}

} // namespace simapp
