#pragma once
// The rows of the session dialog's two tables and what is decided about them
// without a session: the data server's device list read into rows, the merge
// that keeps row ids stable between polls, the settings folder read into
// rows, the shared sort rule and the row markup.

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norvex {

class DAQConnection;

struct DeviceRow {
  std::string id;
  bool selected = false;
  std::string device;
  std::string interface;
  std::string status;
  bool available = false;
  bool connected = false;
  std::string owner;

  bool selectable() const { return available || connected; }
  // Id and selection are not compared.
  bool sameAs(const DeviceRow& other) const;
};

struct SettingsRow {
  std::string id;
  bool selected = false;
  bool favorite = false;
  // Display name: the head's name, else the file name without ".xml".
  std::string name;
  std::int64_t modified = 0;
  std::string comment;
  // The directory entry the row was read from: what a write-back replaces,
  // whatever the head's name says.
  std::string file;

  bool sameAs(const SettingsRow& other) const;
  // A file the web server wrote when an earlier session ended.
  bool lastSession() const;
};

// ---- Device list of the data server

// The rows of "/VQ/DEVICES/CONNECTED" (comma-separated serials) and the
// "/VQ/DEVICES" JSON document: one row per offered interface. VQException
// when the document cannot be read or an "AVAILABLE" value is no unsigned
// number, like any other failed poll.
std::vector<DeviceRow> parseDeviceList(const std::string& connectedText, const std::string& devicesJson);
// The devices a data server offers, read from it and parsed as above.
std::vector<DeviceRow> readDeviceList(DAQConnection& connection);

struct DeviceMerge {
  bool changed = false;
  // The row to select: a newly connected one, else the previously selected.
  std::string pick;
  // Some unavailable row asks for a firmware upgrade.
  bool firmwareUpgrade = false;
};

// Gives each row of `fresh` the id of its equal in `old`, or a new one from
// `nextId`, and tells what changed.
DeviceMerge mergeDeviceRows(const std::vector<DeviceRow>& old, std::vector<DeviceRow>& fresh,
                            const std::function<std::string()>& nextId);

// ---- Settings folder

// Files larger than this are not read into the list.
constexpr std::uint64_t kSettingsFileSizeCap = 16u << 20;
// A comment keeps at most this many bytes (whole characters).
constexpr std::size_t kSettingsCommentCap = 1000;

// The comment as it is shown and stored: control characters removed, at
// most kSettingsCommentCap bytes, cut between characters.
std::string cleanComment(const std::string& text);

// The row of one parsed settings file named `file`, last written at
// `modified`: the head of a "settings" element overrides the defaults; a
// "deviceSettings" or "uiSettings" file gives the defaults. False for
// another top-level element.
bool settingsRowOf(const boost::property_tree::ptree& document, const std::string& file, std::int64_t modified,
                   SettingsRow& row);

// The text of a regular file directly in `folder`, never through a link;
// false with `why` set for a link, a special file, a file above the size cap
// or one that cannot be read. `modified` gets its last write time.
bool readSettingsFile(const std::string& folder, const std::string& file, std::string& text, std::int64_t& modified,
                      std::string& why);

// The rows of the settings files directly in `folder`, in the file system's
// order; files skipped are reported through `skipped` (file, reason).
// Throws when the folder itself cannot be read.
std::vector<SettingsRow> readSettingsFolder(const std::string& folder,
                                            const std::function<void(const std::string&, const std::string&)>& skipped);

// Sets `key` ("comment" or "favorite") in the head of the settings file
// `file` in `folder` and replaces the file through a temporary one. False
// when the file is no "settings" file (left unchanged); throws with the
// reason when it cannot be read or written.
// The rows of readSettingsFolder, with the skipped files logged as errors.
// False, with a warning, when the folder is missing or cannot be read: both
// count as a missing folder.
bool readSettingsFolderLogged(const std::string& folder, std::vector<SettingsRow>& rows);

// A path between double quotes for a log line, a quote or ampersand inside
// preceded by an ampersand.
std::string quotedPath(const std::string& path);

bool writeSettingsHead(const std::string& folder, const std::string& file, const std::string& key,
                       const std::string& value);

// ---- Sort rule of both tables

// "descending" orders from the smallest key to the largest, every other word
// from the largest to the smallest (true before false, later dates first).
// Device columns: 0 connected, 1 device, 2 interface, 3 status, other owner.
void sortDeviceRows(std::vector<DeviceRow>& rows, std::int64_t column, const std::string& direction);
// Settings columns: 0 favourite, 1 name, 2 modified, other comment.
void sortSettingsRows(std::vector<SettingsRow>& rows, std::int64_t column, const std::string& direction);
// The word an aria-sort attribute gets for a sort direction: "descending"
// or "ascending", nothing else.
const char* ariaSortWord(const std::string& direction);

// ---- Markup

std::string deviceRowMarkup(const DeviceRow& row, bool olderServer);
std::string settingsRowMarkup(const SettingsRow& row);
std::string devicesHeaderMarkup(std::int64_t column, const std::string& direction);
std::string settingsHeaderMarkup(std::int64_t column, const std::string& direction);

}  // namespace norvex
