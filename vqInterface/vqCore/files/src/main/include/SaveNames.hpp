#pragma once
// Names the file writers build their directory and file names from. A name
// given by a caller must stay one component of a path, so a save writes only
// below the directory it was given.

#include <string>

namespace norvex {

// Throws VQException unless name is one file-name component: not empty, not
// "." or "..", without '/' or NUL.
void checkFileNameComponent(const std::string& name);

// The path of the file `name` directly inside `folder`, links resolved, for
// a name a peer chose: VQException unless the name is one file-name
// component whose resolved path still lies in the folder itself. A link is
// followed even where its target does not exist yet, since a write through it
// would create the file wherever it points.
std::string fileInFolder(const std::string& folder, const std::string& name);

// `name` as it can be shown in a message: NUL as \0, other control
// characters as \xNN.
std::string printable(const std::string& name);

// True when `text` is well-formed UTF-8 of characters XML 1.0 allows, and
// without control characters (a tab or line break in an attribute would not
// read back as written).
bool isXmlText(const std::string& text);

}  // namespace norvex
