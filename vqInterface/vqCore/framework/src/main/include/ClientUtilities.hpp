#pragma once
// Small pieces the module framework and its users share: path wildcards as
// regular expressions, a condition variable whose timed waits run on the
// monotonic clock, and the check of names that become file-system entries.

#include <boost/regex.hpp>
#include <boost/thread/condition_variable.hpp>

#include <cstdint>
#include <string>

namespace norvex {

// A case-insensitive pattern for `path`, where "*" stands for one or more
// characters other than "/" and every other character stands for itself.
// Flag bit 0 widens the pattern to everything below the path (a trailing "*"
// becomes ".*", else ".*" is appended). Callers match whole paths.
boost::regex createPathRegex(const std::string& path, std::uint64_t flags);

// A Boost condition variable bound to the monotonic clock, so that a change of
// the wall-clock time neither shortens nor lengthens a timed wait. Wait with
// wait_until on a boost::chrono::steady_clock deadline.
class steady_condition_variable : public boost::condition_variable {
public:
  steady_condition_variable();
};

// True for a name made only of letters, digits, ".", "_" and "-", that is not
// empty, "." or "..": such a name stays one entry of the folder it is put in.
bool isPlainName(const std::string& name);

}  // namespace norvex
