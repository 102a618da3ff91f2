// --junit FILE: the run as JUnit XML, for CI systems that show test results: one test
// case per expectation, one for the scenario, and one for the run itself.
#pragma once

#include "atomic_file.h"
#include "run_record.h"

namespace simapp {

std::string xml_escape(const std::string &s);
void write_junit(AtomicFile &file, const RunRecord &r);

} // namespace simapp
