/*
 * Prints the finished run as terminal text, reading the outcome and the record without changing
 * either. The helpers each write one section to stdout, and print_closing_report fixes their order
 * so that the verdict is the last line. Sections with nothing to tell, such as broken rules or
 * contact sheets, leave no line. A run with a non-zero exit status has its verdict repeated on
 * stderr, where it is still seen when stdout goes to a file.
 */
#include "closing_report.h"

#include <cinttypes>
#include <cstdio>

namespace simapp {
namespace {

void print_pictures(const std::vector<PictureEntry> &entries)
{
  // "busy": the time since the previous picture that was not spent waiting (delays, polled
  // flags, sleep); "bus": the bus cycles' share of it; "cyc/write": busy core cycles a write.
  std::printf("\n  #  %-22s %-8s %9s %10s %7s %9s %9s %5s %9s\n", "picture", "why", "virtual s", "bus writes",
              "reads", "since s", "busy ms", "bus", "cyc/write");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PictureEntry &e = entries[i];
    // Pictures are numbered from 1. Busy time is turned from seconds into milliseconds, and the
    // bus share from a fraction into a percentage: 0.25 prints as 25%. The column widths match
    // those of the heading above, so change both together.
    std::printf("%3zu  %-22s %-8s %9.3f %10" PRIu64 " %7" PRIu64 " %9.3f %9.3f %4.0f%% %9.1f\n", i + 1,
                e.file.c_str(), e.reason.c_str(), sim::to_seconds(e.time), e.writes, e.reads,
                sim::to_seconds(e.since_previous), sim::to_seconds(e.busy) * 1e3, e.bus_share() * 100,
                e.cycles_per_write());
  }
}

void print_ending(const Options &o, const LoopOutcome &outcome)
{
  const sim::Time now = outcome.end;
  const int resets = outcome.resets;
  // There is no default case: a new kind of stop prints no ending line until it gets a case here.
  switch (outcome.last.stop) {
  case sim::RunResult::Stop::SystemReset:
    std::printf("ended: %d system reset%s of the firmware, at %.3f s of virtual time\n", resets,
                resets == 1 ? "" : "s", sim::to_seconds(now));
    break;
  case sim::RunResult::Stop::TimeLimit:
    std::printf("ended: the virtual-time limit of %" PRIu64
                " ms, after %d system reset%s (use --ms to change it)\n",
                o.ms, resets, resets == 1 ? "" : "s");
    break;
  case sim::RunResult::Stop::Interrupted:
    std::printf("ended: interrupted (%s) at %.3f s of virtual time\n",
                sim::interruption_name(outcome.last.why), sim::to_seconds(now));
    break;
  case sim::RunResult::Stop::Debugger:
    std::printf("ended: by the debugger (%s) at %.3f s of virtual time\n", outcome.last.where.c_str(),
                sim::to_seconds(now));
    break;
  case sim::RunResult::Stop::Exited:
    std::printf("ended: the image exited with status %d at %.3f s of virtual time\n",
                outcome.last.exit_status, sim::to_seconds(now));
    break;
  case sim::RunResult::Stop::Halted:
    std::printf("ended: the core halted in %s%s at %.3f s of virtual time\n", outcome.last.where.c_str(),
                outcome.last.masked ? " with interrupts masked" : "", sim::to_seconds(now));
    break;
  }
}

void print_device_notes(const sim::Board &board)
{
  // The count covers each access the model did not understand, while the lines below it are only
  // examples, so the two numbers may differ.
  if (board.panel().unknown_count() != 0) {
    std::printf("the panel model did not understand %" PRIu64 " access%s, for example:\n",
                board.panel().unknown_count(), board.panel().unknown_count() == 1 ? "" : "es");
    for (const std::string &e : board.panel().unknown_examples())
      std::printf("  %s\n", e.c_str());
  }
  // A null pointer means that the board was built without a touch controller, which is reported as
  // such and not as zero conversions.
  if (const sim::TouchController *touch = board.touch_controller()) {
    std::printf("touch: %" PRIu64 " conversions\n", touch->conversions());
    if (touch->malformed_count() != 0) {
      std::printf("the touch controller saw %" PRIu64 " malformed transfers, for example:\n",
                  touch->malformed_count());
      for (const std::string &e : touch->malformed_examples())
        std::printf("  %s\n", e.c_str());
    }
  } else {
    std::printf("touch: no controller on the board\n");
  }
}

void print_expectations(const RunRecord &r)
{
  if (r.scenario) {
    std::printf("%s\n", r.scenario->line().c_str());
    for (const std::string &w : r.scenario->unseen_strokes)
      std::printf("warning: scenario %s, so the firmware cannot have seen it\n", w.c_str());
  }
  for (const Expectation &e : r.expectations.all()) {
    // An expectation from the command line has no place worth naming, so its prefix is left out;
    // others show where they were written. The colon is added to the word before padding, so it
    // counts towards the 11 columns.
    const std::string where = e.where == "command line" ? "" : e.where + ": ";
    std::printf("%-11s %s%s%s%s\n", (expectation_word(e) + ":").c_str(), where.c_str(), e.what.c_str(),
                e.message.empty() ? "" : ": ", e.message.c_str());
  }
}

} // namespace

void print_closing_report(const Options &o, const std::filesystem::path &dir, const sim::Board &board,
                          const LoopOutcome &outcome, const RunRecord &record)
{
  print_pictures(record.pictures);
  std::printf("\nconsole: \"%s\"\n", board.console().c_str());
  print_ending(o, outcome);
  print_device_notes(board);
  for (const std::string &line : board.engine().report())
    std::printf("%s: %s\n", board.engine().name(), line.c_str());
  // The record has no rules object in some runs, hence the test. Strictness changes only the word
  // printed here: the verdict in the record is already settled and is not worked out again.
  if (record.rules)
    for (const sim::BrokenRule &b : record.rules->broken())
      std::printf("%s: %s at %s s: %s\n", o.strict ? "error" : "warning", b.rule.c_str(),
                  seconds_text(b.first).c_str(), b.text.c_str());
  // An empty name stands for no sheet and is skipped, as joining it to the directory would print
  // the directory itself as a sheet.
  for (const std::string &sheet : outcome.sheets)
    if (!sheet.empty())
      std::printf("contact sheet: %s\n", (dir / sheet).string().c_str());
  std::printf("pictures, console.txt, summary.json and report.html are in %s\n", dir.string().c_str());
  if (!o.junit.empty())
    std::printf("JUnit XML: %s\n", o.junit.c_str());
  print_expectations(record);
  std::printf("%s (exit status %d)\n", record.verdict.line.c_str(), record.verdict.exit_status);
  // A redirected stdout is buffered but stderr is not: without this flush the line below could
  // come out ahead of the report when both go to the same place.
  std::fflush(stdout);
  if (record.verdict.exit_status != 0)
    std::fprintf(stderr, "paneldemo-sim: %s\n", record.verdict.line.c_str());
}

} // namespace simapp
