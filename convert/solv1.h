// write_solv1, the V1 conversion pipeline (convert/solv1.cpp; V2:
// convert/solv2.h).
//
// A pipeline loads the Model, opens the deck, calls the card writers in deck
// order, counts their failures in three batches and releases everything on
// every way out. It returns 1 when the deck was written completely, -1 on any
// failure, which it has already reported through the RunLog.
#pragma once

#include "base/run_log.h"
#include "convert/pipeline_common.h"

namespace mkdeck {

// A run with its own log (messages to the file `log_name`, or to the standard
// error stream for a name shorter than two characters) and the default
// options: as many threads as the process may use.
int write_solv1(const char* in_name, const char* out_name, const char* log_name);

// A run reporting through `log` (which the caller may have started), carried
// out as `options` say; with `stream`, on a model the caller has read from a
// stream already (in_name then only names it). Runs with logs and options of
// their own may go side by side in one process.
int write_solv1(const char* in_name, const char* out_name, RunLog& log, const RunOptions& options,
                ModelFromStream* stream = nullptr);

}  // namespace mkdeck
