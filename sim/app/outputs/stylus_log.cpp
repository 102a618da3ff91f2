#include "stylus_log.h"

#include <cstdio>

namespace simapp {

void StylusLog::note(sim::Time t, const Action &a)
{
  char when[32];
  std::snprintf(when, sizeof when, "%12.6f s  ", sim::to_seconds(t));
  file_ << when;
  if (a.line > 0)
    file_ << "line " << a.line << ": ";
  file_ << describe(a) << '\n';
}

} // namespace simapp
