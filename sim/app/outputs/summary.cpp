/*
 * Builds the run's JSON summary as one string and passes it to the output file in a single write.
 * The writer goes through the record from top to bottom, and the section helpers append their
 * members to the same string. Each section ends in a comma and a newline, so none of them can come
 * last in the object. Text values go through the escaping helper, while numbers and booleans are
 * appended bare. The helpers for seconds and for expectation wording are declared with the run
 * record, not with the summary.
 */
#include "summary.h"

#include <cinttypes>
#include <cstdio>
#include <variant>

namespace simapp {

// Integer division and remainder keep every nanosecond, where a double would round long times.
// 5,000,000 ns gives "0" and "005000000", so "0.005000000"; the zero padding to nine digits keeps
// the fraction's place value. The summary uses the text unquoted, as a JSON number.
std::string seconds_text(sim::Time t)
{
  const std::uint64_t ns = sim::to_ns(t);
  char text[40];
  std::snprintf(text, sizeof text, "%" PRIu64 ".%09" PRIu64, ns / 1'000'000'000, ns % 1'000'000'000);
  return text;
}

std::string expectation_word(const Expectation &e)
{
  switch (e.state) {
  case Expectation::State::Passed:
    return "passed";
  case Expectation::State::Failed:
    return "failed";
  // Still undecided at the end of the run: leaves the switch, and the place it was asked from
  // picks the word.
  case Expectation::State::Pending:
    break;
  }
  return e.where == "command line" ? "not met" : "not reached";
}

std::string json_escape(const std::string &s)
{
  std::string out;
  // Unsigned matters here: where char is signed, bytes from 0x80 up would be negative, pass the
  // test for control characters and print as eight hex digits instead of four.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out;
}

namespace {

std::string q(const std::string &s) { return "\"" + json_escape(s) + "\""; }

// Fixed decimals without an exponent: 12.34 with one digit gives "12.3".
std::string fixed(double v, int digits)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

// A JSON array of escaped strings on one line; no items give "[]".
std::string list(const std::vector<std::string> &items)
{
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i ? ", " : "") + q(items[i]);
  return out + "]";
}

void write_options(std::string &f, const Options &o)
{
  char panel[8];
  // JSON has no hexadecimal numbers, so the id goes out as a string of at least four digits: 0xAB
  // becomes "00AB".
  std::snprintf(panel, sizeof panel, "%04X", o.panel_id);
  f += "  \"options\": {\"board\": " + q(o.board) + ", \"cycles\": " + std::to_string(o.cycles) +
       ", \"ms\": " + std::to_string(o.ms) + ", \"out\": " + q(o.out) + ", \"trace\": " + q(o.trace) +
       ", \"trace_pins\": " + (o.trace_pins ? "true" : "false") + ", \"panel_id\": " + q(panel) +
       ", \"no_crystal\": " + (o.no_crystal ? "true" : "false") + ", \"scenario\": " + q(o.scenario) +
       ", \"touch_noise\": " + std::to_string(o.touch_noise) +
       ", \"touch_crossed\": " + (o.touch_crossed ? "true" : "false") +
       ", \"touch_seed\": " + std::to_string(o.touch_seed) +
       ", \"no_touch\": " + (o.no_touch ? "true" : "false") + ", \"expect_text\": " + list(o.expect_text) +
       ", \"fail_text\": " + list(o.fail_text) +
       ", \"timeout_exit_code\": " + std::to_string(o.timeout_exit_code) + ", \"junit\": " + q(o.junit) +
       ", \"image\": " + q(o.image) + ", \"trace_regs\": " + (o.trace_regs ? "true" : "false") +
       ", \"strict\": " + (o.strict ? "true" : "false") + "},\n";
}

// The key is present in each case: null without a scenario, otherwise an object whose "stopped_at"
// is null once the scenario has finished.
void write_scenario(std::string &f, const std::optional<ScenarioProgress> &s)
{
  if (!s) {
    f += "  \"scenario\": null,\n";
    return;
  }
  f += "  \"scenario\": {\"file\": " + q(s->file) + ", \"actions\": " + std::to_string(s->actions) +
       ", \"done\": " + std::to_string(s->done) + ", \"finished\": " + (s->finished ? "true" : "false") +
       ", \"stopped_at\": ";
  if (s->finished)
    f += "null";
  else
    f += "{\"line\": " + std::to_string(s->stopped_line) + ", \"action\": " + q(s->stopped_action) +
         ", \"reason\": " + q(s->reason) + "}";
  f += ", \"unseen_strokes\": " + list(s->unseen_strokes) + ", \"line\": " + q(s->line()) + "},\n";
}

void write_expectations(std::string &f, const Expectations &expectations)
{
  f += "  \"expectations\": [";
  const auto &all = expectations.all();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Expectation &e = all[i];
    // The comma goes before each entry but the first, so no trailing comma can appear. An
    // undecided expectation has null for its time, not a number that could be taken for a real
    // moment.
    f += std::string(i ? "," : "") + "\n    {\"what\": " + q(e.what) + ", \"where\": " + q(e.where) +
         ", \"result\": " + q(expectation_word(e)) +
         ", \"time_s\": " + (e.state == Expectation::State::Pending ? "null" : seconds_text(e.at)) +
         ", \"message\": " + q(e.message) + "}";
  }
  // With no entries the bracket closes on the line that opened it, giving "[]".
  f += all.empty() ? "],\n" : "\n  ],\n";
}

// Each clock rule broken: its name, what was found, when first.
void write_rules(std::string &f, const sim::ClockRules *rules)
{
  f += "  \"rules_broken\": [";
  // A null pointer counts as no broken rules, so the array is written, empty, all the same.
  const std::size_t n = rules ? rules->broken().size() : 0;
  for (std::size_t i = 0; i < n; ++i) {
    const sim::BrokenRule &b = rules->broken()[i];
    std::string values;
    for (const sim::BrokenRule::Value &v : b.values) {
      // Each value becomes a member named after it, so the names serve as JSON keys and are
      // escaped like other text.
      values += (values.empty() ? "" : ", ") + q(v.name) + ": ";
      // Numbers stay bare so that readers get them as numbers; otherwise the variant must hold a
      // string, as std::get throws on any other type.
      if (const auto *number = std::get_if<std::uint64_t>(&v.value))
        values += std::to_string(*number);
      else
        values += q(std::get<std::string>(v.value));
    }
    f += std::string(i ? "," : "") + "\n    {\"rule\": " + q(b.rule) +
         ", \"first_s\": " + seconds_text(b.first) + ", \"values\": {" + values +
         "}, \"text\": " + q(b.text) + "}";
  }
  f += n == 0 ? "],\n" : "\n  ],\n";
}

} // namespace

void write_summary(AtomicFile &file, const RunRecord &r)
{
  std::string f = "{\n  \"schema\": " + std::to_string(kSummarySchema) + ",\n";
  f += "  \"board\": " + q(r.options.board) + ",\n";
  f += "  \"engine\": " + q(r.engine.name()) + ",\n";
  // Left out altogether, not set to null, when the engine names no image file.
  if (!r.engine.image_file().empty())
    f += "  \"image\": {\"file\": " + q(r.engine.image_file()) + ", \"build_id\": " + q(r.engine.build_id()) +
         "},\n";
  // The engine's closing lines: instructions, faults, the registers used of blocks that
  // are only present.
  f += "  \"engine_report\": " + list(r.engine.report()) + ",\n";
  write_rules(f, r.rules);
  f += "  \"result\": " + q(r.verdict.result) + ",\n";
  f += "  \"exit_status\": " + std::to_string(r.verdict.exit_status) + ",\n";
  f += "  \"verdict\": " + q(r.verdict.line) + ",\n";
  write_options(f, r.options);
  f += "  \"cycles_requested\": " + std::to_string(r.options.cycles) + ",\n";
  f += "  \"cycles_run\": " + std::to_string(r.outcome.resets) + ",\n";
  f += "  \"stop\": " + q(r.stop) + ",\n";
  // The last stop has a single value, so at most one of these four members is written. Readers
  // must take a missing one as "did not end that way".
  if (r.outcome.last.stop == sim::RunResult::Stop::Halted)
    f += "  \"halted_in\": " + q(r.outcome.last.where) + ",\n";
  if (r.outcome.last.stop == sim::RunResult::Stop::Debugger)
    f += "  \"debugger_ended\": " + q(r.outcome.last.where) + ",\n";
  if (r.outcome.last.stop == sim::RunResult::Stop::Exited)
    f += "  \"image_exit_status\": " + std::to_string(r.outcome.last.exit_status) + ",\n";
  if (r.outcome.last.stop == sim::RunResult::Stop::Interrupted)
    f += "  \"interrupted_by\": " + q(sim::interruption_name(r.outcome.last.why)) + ",\n";
  f += "  \"virtual_time_s\": " + seconds_text(r.outcome.end) + ",\n";
  // Without a touch controller the member is null, which keeps it distinct from a controller that
  // made zero conversions.
  if (r.touch)
    f += "  \"touch\": {\"conversions\": " + std::to_string(r.touch->conversions()) +
         ", \"malformed_transfers\": " + std::to_string(r.touch->malformed_count()) + "},\n";
  else
    f += "  \"touch\": null,\n";
  write_scenario(f, r.scenario);
  write_expectations(f, r.expectations);
  f += "  \"pictures\": [\n";
  // Here the comma follows each entry but the last. Comparing i + 1 with the size avoids
  // subtracting from an unsigned size, which would wrap at zero.
  for (std::size_t i = 0; i < r.pictures.size(); ++i) {
    const PictureEntry &e = r.pictures[i];
    f += "    {\"file\": " + q(e.file) + ", \"time_s\": " + seconds_text(e.time) +
         ", \"reason\": " + q(e.reason) + ", \"bus_writes\": " + std::to_string(e.writes) +
         ", \"bus_reads\": " + std::to_string(e.reads) +
         ", \"since_previous_s\": " + seconds_text(e.since_previous) +
         ", \"busy_s\": " + seconds_text(e.busy) + ", \"bus_s\": " + seconds_text(e.bus_time) +
         ", \"cycles_per_write\": " + fixed(e.cycles_per_write(), 1) + "}" +
         (i + 1 < r.pictures.size() ? ",\n" : "\n");
  }
  f += "  ],\n";
  f += "  \"screenshots\": " + list(r.screenshots) + ",\n";
  // The last member: it takes no comma and closes the object, so new members belong above it.
  f += "  \"files\": " + list(r.files) + "\n}\n";
  file.write(f);
}

} // namespace simapp
