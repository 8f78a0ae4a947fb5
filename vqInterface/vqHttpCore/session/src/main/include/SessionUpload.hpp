#pragma once
// What a browser may upload to its session: a device settings file, stored
// in the setting folder under a name of its own, or a software installer for
// an instrument of the WX family, handed to the updater the operator
// configured. Anything else is refused. Every outcome is told in the
// messages that the page's message dialog shows.

#include "UploadFiles.hpp"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace norvex {

// The largest installer an upload may carry; settings files are held to the
// settings reader's limit.
constexpr std::uint64_t kMaxInstallerBytes = 128ull << 20;

// The option that names the updater, as the messages tell the operator.
extern const char* const kUpdaterOption;

struct UploadPlaces {
  // Created when missing.
  std::string settingFolder;
  // Empty: software updates are off.
  std::string updaterCommand;
  // The session's instrument.
  std::string deviceType;
  std::uint64_t maxInstallerBytes = kMaxInstallerBytes;
};

// Acts on one uploaded file; appends the messages (each ending in a line
// feed) and returns the title of the message dialog. An installer runs the
// updater with the path of a file that holds the one line
// "INSTALLER_FILE=<installer path>"; both files live in a private folder
// that is removed once the updater has ended.
std::string acceptUpload(const UploadPlaces& places, const std::string& fileName, const std::string& contentType,
                         const UploadedFile& data, std::ostream& messages);

}  // namespace norvex
