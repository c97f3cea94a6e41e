// driver/: the entry point, the command line and the RunLog.
//
// RunLog is the only way the program reports anything. The destination is
// chosen anew for every message: a log name of two or more characters means
// that file (opened, written and closed per message), anything shorter the
// standard error stream. Each message gets one extra line end. A log file
// that cannot be opened drops the message silently, and so does a log file
// that turns out to be the run's model file or a deck being written (a deck
// holds its file's lock while it is written, this run's own included).
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace mkdeck {
namespace RunLog {

// First message of a run: creates or empties the log file.
void start(const std::string& log_name, std::string_view text);
// Every later message: appends to the log file.
void write(const std::string& log_name, std::string_view text);

// The run's model file (its device and inode), which no message may go into;
// null forgets it.
void keep_off(const struct stat* model);

}  // namespace RunLog

// Replaces the first %s (or %d) of a message template with `value`.
std::string compose(std::string_view message_template, std::string_view value);

}  // namespace mkdeck
