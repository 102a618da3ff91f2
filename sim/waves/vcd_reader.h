// A small reader of Value Change Dumps: the variables of the header and every value change
// in order, enough to check a dump against what the board did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct VcdVariable
{
  std::string code;  // identifier code
  std::string name;  // reference name
  std::string scope; // dotted path of the scopes it is in
  int width = 1;
};

struct VcdChange
{
  std::uint64_t time; // in timescale units
  int variable;       // index into VcdDump::variables
  std::uint64_t value;
  bool unknown = false; // an x or z in the value
};

struct VcdDump
{
  std::string timescale;
  std::vector<VcdVariable> variables;
  std::vector<VcdChange> changes; // in file order, $dumpvars included
  std::uint64_t end_time = 0;     // the last time stamp
  // Index of the variable called `name`, or -1.
  int find(const std::string &name) const;
};

// Parses `text`; on a mistake returns nullopt and says where in `error`.
std::optional<VcdDump> parse_vcd(const std::string &text, std::string &error);

} // namespace sim
