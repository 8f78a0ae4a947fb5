#pragma once
// Names that the savers turn into file and directory names.

#include <string>

namespace norvex {

// A base name must be one file-name component: not empty, not "." or "..",
// no "/" and no NUL byte. Throws VQException naming the text otherwise.
void checkFileNameComponent(const std::string& name);

}  // namespace norvex
