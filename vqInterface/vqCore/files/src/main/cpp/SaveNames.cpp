#include "SaveNames.hpp"

#include "VQException.hpp"

namespace norvex {

namespace {

// The name as it can be shown in a message (a NUL would end the text).
std::string printable(const std::string& name) {
  std::string shown;
  for (char c : name) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

void checkFileNameComponent(const std::string& name) {
  const char* reason = nullptr;
  if (name.empty()) {
    reason = "it is empty";
  } else if (name == "." || name == "..") {
    reason = "it names a directory";
  } else if (name.find('/') != std::string::npos) {
    reason = "it contains '/'";
  } else if (name.find('\0') != std::string::npos) {
    reason = "it contains a NUL character";
  }
  if (reason != nullptr) {
    VQ_THROW(VQException("The name '" + printable(name) + "' cannot be used as a file name: " + reason + "."));
  }
}

}  // namespace norvex
