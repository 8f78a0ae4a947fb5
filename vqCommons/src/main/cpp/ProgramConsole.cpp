/*
 * Prints a program's version and product details to standard output and holds a console open until
 * a key arrives. The two print functions return values suited to a process exit code: 0, or 1 for
 * an unknown request.
 */
#include "ProgramConsole.hpp"

#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <iostream>

namespace norvex {

const char* releaseVersion() { return VQ_RELEASE_VERSION; }

int printVersion(const std::string& program, std::uint32_t revision) {
  std::cout << program << " version " << releaseVersion();
  if (revision != 0) std::cout << ", revision " << revision;
  std::cout << " (release " << VQ_PROJECT_VERSION << ")" << std::endl;
  return 0;
}

int printProgramInfo(const std::string& request, const std::string& product, const std::string& version,
                     const std::string& revision) {
  std::string item(request);
  // Makes the request case-insensitive; the unsigned char cast matters because toupper is
  // undefined for negative values other than EOF.
  for (char& ch : item) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (item == "PRODUCT") {
    std::cout << product << std::endl;
  } else if (item == "VERSION") {
    std::cout << version << std::endl;
  } else if (item == "REVISION") {
    std::cout << revision << std::endl;
  } else {
    std::cout << "Error: unrecognized argument for option '--info'" << std::endl;
    return 1;
  }
  return 0;
}

void waitForKey() {
  std::cout << "Press any key to exit ..." << std::endl;
  termios saved{};
  // Fails when input is a pipe or file; the terminal settings are then left alone and the read
  // simply takes a byte or meets the end.
  const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    // Without ICANON a key counts at once, not only after Enter.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  char ch = 0;
  const ssize_t ignored = read(STDIN_FILENO, &ch, 1);
  (void)ignored;
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace norvex
