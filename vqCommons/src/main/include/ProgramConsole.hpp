#pragma once
// The console side of the servers' programs: the --info answer and the wait
// for a key before a program that was not stopped by a signal exits.

#include <cstdint>
#include <string>

namespace norvex {

// The version text of this release ("15.01"), the same for every program.
const char* releaseVersion();

// What --version prints, alike for every program: "vqDataServer version
// 15.01, revision 28929 (release 15.1.0)" and a line end on standard output
// (a revision of 0 is left out); the program's exit status.
int printVersion(const std::string& program, std::uint32_t revision);

// Prints the product, version or revision that `request` names (any case);
// the program's exit status (1 for an unknown item, with its error line).
int printProgramInfo(const std::string& request, const std::string& product, const std::string& version,
                     const std::string& revision);

// Waits for one key on the console, without echo and without Enter; returns
// after one byte of input where standard input is not a terminal.
void waitForKey();

}  // namespace norvex
