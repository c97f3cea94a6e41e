// driver/: the entry point, the command line and the RunLog.
//
// RunLog is the only way the program reports anything. The destination is
// chosen anew for every message: a log name of two or more characters means
// that file (opened, written, flushed and closed per message), anything shorter
// the standard error stream. Each message gets one extra line end. A log file
// that cannot be opened drops the message silently.
#pragma once

#include <string>
#include <string_view>

namespace mkdeck {
namespace RunLog {

// First message of a run: creates or truncates the log file.
void start(const std::string& log_name, std::string_view text);
// Every later message: appends to the log file.
void write(const std::string& log_name, std::string_view text);

}  // namespace RunLog

// Replaces the first %s (or %d) of a message template with `value`.
std::string compose(std::string_view message_template, std::string_view value);

}  // namespace mkdeck
