#pragma once
// Names the file writers build their directory and file names from. A name
// given by a caller must stay one component of a path, so a save writes only
// below the directory it was given.

#include <string>

namespace norvex {

// Throws VQException unless name is one file-name component: not empty, not
// "." or "..", without '/' or NUL.
void checkFileNameComponent(const std::string& name);

}  // namespace norvex
