/*
 * Prints each stylus action as one timed line and keeps an entry of it, stored first so both share
 * the wording.
 */
#include "stylus_log.h"

#include <cstdio>

namespace simapp {

void StylusLog::note(sim::Time t, const Action &a)
{
  entries_.push_back({t, a.line, describe(a)});
  std::fprintf(file_.get(), "%12.6f s  ", sim::to_seconds(t));
  if (a.line > 0)
    std::fprintf(file_.get(), "line %d: ", a.line);
  std::fprintf(file_.get(), "%s\n", entries_.back().action.c_str());
}

} // namespace simapp
