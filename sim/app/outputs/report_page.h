// report.html beside the pictures: a page a person opens to see how the run went. It is
// self-contained (pictures by relative name, no scripts, no fonts from elsewhere).
#pragma once

#include "atomic_file.h"
#include "run_record.h"

namespace simapp {

void write_report_page(AtomicFile &file, const RunRecord &r);

} // namespace simapp
