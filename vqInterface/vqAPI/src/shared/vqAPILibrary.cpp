// The shared library is vqAPICore as a whole; this unit adds what only the
// loaded library does.

#include "VQLoggerCore.hpp"

namespace {

// The library carries the process logger's interface but never sets up a
// sink, and its logger copy is private to it: it writes no records at all,
// rather than let Boost.Log's default sink print them on the console of the
// program that loaded it.
struct SilenceLibraryLogger {
  SilenceLibraryLogger() { norvex::logging::detail::setLoggingOn(false); }
};
const SilenceLibraryLogger silenceLibraryLogger;

}  // namespace
