#pragma once
// Names the file writers build their directory and file names from. A name
// given by a caller must stay one component of a path, so a save writes only
// below the directory it was given.

#include <string>

namespace norvex {

// Throws VQException unless name is one file-name component: not empty, not
// "." or "..", without '/' or NUL.
void checkFileNameComponent(const std::string& name);

// `name` as it can be shown in a message: NUL as \0, other control
// characters as \xNN.
std::string printable(const std::string& name);

// True when `text` is well-formed UTF-8 of characters XML 1.0 allows, and
// without control characters (a tab or line break in an attribute would not
// read back as written).
bool isXmlText(const std::string& text);

}  // namespace norvex
