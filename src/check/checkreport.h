#pragma once
// tavolin-check: the report on a cron file that could be opened.

#include <string>

#include "check/checkreading.h"
#include "check/croncheck.h"
#include "core/cron/crontable.h"

namespace tavolin::check {

// The report on the file that `recorded` read into `table`, with the notes
// of `recorder`; `name` is how the report names the file. Reads on in
// `recorded` where the report shows what the reader did not read.
CronCheckReport WriteReport(const CronTable& table, const Recorder& recorder,
                            RecordingSource& recorded, const std::string& name,
                            const CronCheckOptions& options);

}  // namespace tavolin::check
