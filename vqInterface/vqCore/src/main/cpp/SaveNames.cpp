/*
 * Throws on a base name that could not stand as a single path component, so callers can check
 * before building paths.
 */
#include "SaveNames.hpp"

#include "VQException.hpp"

namespace norvex {

void checkFileNameComponent(const std::string& name) {
  const bool bad = name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
                   name.find('\0') != std::string::npos;
  if (bad) VQ_THROW(VQException("Invalid save name '" + name + "': it must be one file name, without '/'."));
}

}  // namespace norvex
