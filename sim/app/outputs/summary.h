// summary.json: how the run went, for programs to read (its "schema" number changes when
// a field changes meaning or goes away).
#pragma once

#include <string>

#include "atomic_file.h"
#include "run_record.h"

namespace simapp {

inline constexpr int kSummarySchema = 2;

std::string json_escape(const std::string &s);
void write_summary(AtomicFile &file, const RunRecord &r);

} // namespace simapp
