/*
 * Turns the text of a value change dump into a list of variables and a flat, time-ordered list of
 * changes. One loop pulls tokens and works in two phases: header keywords fill the variables and a
 * map from identifier code to index, then, after $enddefinitions, time stamps move the current
 * time and values become changes that refer to variables through that map. The first mistake ends
 * the parse with a line number, and no partial dump is returned.
 */
#include "vcd_reader.h"

#include <cctype>
#include <charconv>
#include <map>
#include <sstream>

namespace sim {

int VcdDump::find(const std::string &name) const
{
  // Scopes are not compared, so of two variables with the same name in different scopes the one
  // declared first is found.
  for (std::size_t i = 0; i < variables.size(); ++i)
    if (variables[i].name == name)
      return int(i);
  return -1;
}

namespace {

// Splits the text into whitespace-separated tokens, counting lines for messages.
class Tokens
{
public:
  // Keeps a reference, and the tokens are views into the same text, so the text must outlive both.
  explicit Tokens(const std::string &text) : text_(text) {}
  bool next(std::string_view &token)
  {
    // The cast matters: isspace is undefined for a negative char. Newlines are counted only before
    // a token, so line() stays on the line of the token last returned.
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
      if (text_[pos_] == '\n')
        ++line_;
      ++pos_;
    }
    if (pos_ >= text_.size())
      return false;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])))
      ++pos_;
    token = std::string_view(text_).substr(start, pos_ - start);
    return true;
  }
  int line() const { return line_; }

private:
  const std::string &text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

// Reads binary digits, highest first. An x or z sets `unknown` and leaves a 0 in its place: "1x0"
// gives value 4 with unknown set.
bool parse_bits(std::string_view bits, std::uint64_t &value, bool &unknown)
{
  value = 0;
  unknown = false;
  if (bits.empty() || bits.size() > 64)
    return false;
  for (char c : bits) {
    value <<= 1;
    if (c == '1')
      value |= 1;
    else if (c == 'x' || c == 'X' || c == 'z' || c == 'Z')
      unknown = true;
    else if (c != '0')
      return false;
  }
  return true;
}

} // namespace

std::optional<VcdDump> parse_vcd(const std::string &text, std::string &error)
{
  VcdDump dump;
  std::map<std::string, int, std::less<>> by_code;
  std::vector<std::string> scopes;
  Tokens tokens(text);
  std::string_view t;
  auto fail = [&](const std::string &why) {
    error = "line " + std::to_string(tokens.line()) + ": " + why;
    return std::nullopt;
  };
  // Reads on to the closing $end, collecting the words before it if asked; false when the text
  // runs out first. It overwrites `t`, so the keyword is gone afterwards.
  auto until_end = [&](std::vector<std::string> *words) {
    while (tokens.next(t)) {
      if (t == "$end")
        return true;
      if (words)
        words->emplace_back(t);
    }
    return false;
  };
  bool definitions = true;
  std::uint64_t now = 0;
  while (tokens.next(t)) {
    if (definitions) {
      std::vector<std::string> words;
      if (t == "$enddefinitions") {
        if (!until_end(nullptr))
          return fail("$enddefinitions without $end");
        definitions = false;
      } else if (t == "$timescale") {
        if (!until_end(&words))
          return fail("$timescale without $end");
        // The words are joined without spaces: "1 ns" becomes "1ns".
        for (const std::string &w : words)
          dump.timescale += w;
      } else if (t == "$scope") {
        if (!until_end(&words) || words.size() != 2)
          return fail("a $scope needs a kind and a name");
        scopes.push_back(words[1]);
      } else if (t == "$upscope") {
        if (!until_end(nullptr) || scopes.empty())
          return fail("$upscope without a scope");
        scopes.pop_back();
      } else if (t == "$var") {
        // Words after the name, such as a separate "[15:0]", are accepted and dropped.
        if (!until_end(&words) || words.size() < 4)
          return fail("a $var needs a type, a width, a code and a name");
        VcdVariable v;
        if (std::from_chars(words[1].data(), words[1].data() + words[1].size(), v.width).ec != std::errc() ||
            v.width < 1 || v.width > 64)
          return fail("bad width '" + words[1] + "'");
        v.code = words[2];
        v.name = words[3];
        for (const std::string &s : scopes)
          v.scope += (v.scope.empty() ? "" : ".") + s;
        if (by_code.count(v.code))
          return fail("code '" + v.code + "' declared twice");
        by_code[v.code] = int(dump.variables.size());
        dump.variables.push_back(v);
      } else if (t.size() > 1 && t[0] == '$') {
        if (!until_end(nullptr))
          return fail(std::string(t) + " without $end");
      } else {
        return fail("unexpected '" + std::string(t) + "' in the header");
      }
      continue;
    }
    // Only the markers are skipped, so the values between $dumpvars and its $end are recorded as
    // ordinary changes.
    if (t == "$dumpvars" || t == "$end" || t == "$dumpall" || t == "$dumpon" || t == "$dumpoff")
      continue;
    if (t == "$comment") {
      if (!until_end(nullptr))
        return fail("$comment without $end");
      continue;
    }
    if (t[0] == '#') {
      std::uint64_t time = 0;
      auto [end, ec] = std::from_chars(t.data() + 1, t.data() + t.size(), time);
      if (ec != std::errc() || end != t.data() + t.size())
        return fail("bad time '" + std::string(t) + "'");
      // A repeated time is accepted; only a step back is an error.
      if (time < now)
        return fail("time goes back to " + std::to_string(time));
      now = time;
      dump.end_time = now;
      continue;
    }
    // Values ahead of the first time stamp get time 0.
    VcdChange c{now, -1, 0};
    std::string_view code;
    if (t[0] == 'b' || t[0] == 'B') {
      if (!parse_bits(t.substr(1), c.value, c.unknown))
        return fail("bad vector value '" + std::string(t) + "'");
      if (!tokens.next(code))
        return fail("a vector value without its code");
    } else if (std::string_view("01xXzZ").find(t[0]) != std::string_view::npos) {
      // The character was checked just above, so the result needs no test. In "1!" the value is 1
      // and the code "!"; a bare "1" leaves an empty code, which the lookup below rejects.
      parse_bits(t.substr(0, 1), c.value, c.unknown);
      code = t.substr(1);
    } else {
      return fail("unexpected '" + std::string(t) + "'");
    }
    const auto it = by_code.find(code);
    if (it == by_code.end())
      return fail("value for undeclared code '" + std::string(code) + "'");
    c.variable = it->second;
    dump.changes.push_back(c);
  }
  if (definitions)
    return fail("no $enddefinitions");
  return dump;
}

} // namespace sim
