#pragma once
// Set-up of the process logger, called by the programs' main functions.
// Libraries never set up sinks; they only write records through VQLOG.

#include <functional>
#include <string>

namespace norvex {
namespace logging {

// Sets the threshold: records at or above it pass. Clamped to at most
// status (6); values below 0 are kept and let every record pass.
void setSeverity(int level);

// Console sink on std::clog and, when a log directory is usable, a rotating
// file sink named after the program. True when logging is set up (or
// already was: a second call, also with another name, changes nothing);
// false when the console sink could not be set up.
bool initLogs(const std::string& name);
bool initLogs();  // name "vqServer"

// For a host whose own logging takes the records (the Python client): each
// record that passes the threshold goes to `write` with its severity and its
// message, from the thread that wrote it; no console or file sink, nothing on
// stdout. `write` must be safe to call from any thread. True when set up
// now; false when logging was set up already.
using LogWriter = std::function<void(int severity, const std::string& message)>;
bool initLogsTo(LogWriter write);

// Flushes and removes all sinks; later records are discarded.
void closeLogs();

// Full path of the file the file sink writes now; empty without a file sink
// or before its first record.
std::string currentLogFile();

// The per-user log directory of program `name`, created when missing, or
// the service's logs folder the service manager names in LOGS_DIRECTORY;
// empty when no usable directory was found.
std::string identifyLogDirectory(const std::string& name);

}  // namespace logging
}  // namespace norvex
