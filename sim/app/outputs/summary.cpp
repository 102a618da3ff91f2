#include "summary.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace simapp {

std::string json_escape(const std::string &s)
{
  std::string out;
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

const char *stop_name(sim::RunResult::Stop s)
{
  switch (s) {
  case sim::RunResult::Stop::SystemReset:
    return "system reset";
  case sim::RunResult::Stop::Halted:
    return "halted";
  case sim::RunResult::Stop::Interrupted:
    return "interrupted";
  default:
    return "time limit";
  }
}

void write_summary(const std::filesystem::path &path, const Options &o, int resets,
                   const sim::RunResult &last, sim::Time end, const std::vector<PictureEntry> &entries,
                   const sim::TouchController *touch, const sim::Engine &engine)
{
  std::ofstream f(path);
  f << "{\n  \"board\": \"" << o.board << "\",\n";
  f << "  \"engine\": \"" << engine.name() << "\",\n";
  if (!engine.image_file().empty())
    f << "  \"image\": {\"file\": \"" << json_escape(engine.image_file()) << "\", \"build_id\": \""
      << json_escape(engine.build_id()) << "\"},\n";
  f << "  \"cycles_requested\": " << o.cycles << ",\n";
  f << "  \"cycles_run\": " << resets << ",\n";
  f << "  \"stop\": \"" << stop_name(last.stop) << "\",\n";
  if (last.stop == sim::RunResult::Stop::Halted)
    f << "  \"halted_in\": \"" << json_escape(last.where) << "\",\n";
  if (last.stop == sim::RunResult::Stop::Interrupted)
    f << "  \"interrupted_by\": \"" << sim::interruption_name(last.why) << "\",\n";
  f << "  \"virtual_time_s\": " << sim::to_seconds(end) << ",\n";
  if (touch)
    f << "  \"touch\": {\"conversions\": " << touch->conversions()
      << ", \"malformed_transfers\": " << touch->malformed_count() << "},\n";
  else
    f << "  \"touch\": null,\n";
  f << "  \"pictures\": [\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PictureEntry &e = entries[i];
    f << "    {\"file\": \"" << e.file << "\", \"time_s\": " << sim::to_seconds(e.time) << ", \"reason\": \""
      << e.reason << "\", \"bus_writes\": " << e.writes << ", \"bus_reads\": " << e.reads
      << ", \"since_previous_s\": " << sim::to_seconds(e.since_previous) << "}"
      << (i + 1 < entries.size() ? ",\n" : "\n");
  }
  f << "  ]\n}\n";
  if (!f)
    throw std::runtime_error(path.string() + ": cannot write");
}

} // namespace simapp
