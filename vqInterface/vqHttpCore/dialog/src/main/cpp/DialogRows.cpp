/*
 * Turns the data server's device list and a folder of XML settings files into table rows, and
 * renders those rows and their headers as XHTML. Device rows go from readDeviceList() through
 * parseDeviceList() to mergeDeviceRows(), which hands out the ids that deviceRowMarkup() later
 * writes. Settings rows come from readSettingsFolderLogged(), which reads each file through
 * readSettingsFile() and settingsRowOf(); writeSettingsHead() uses the same guarded read before it
 * replaces a file. The functions share no state beyond the rows passed in, so the caller keeps ids
 * and selection between calls.
 */
#include "DialogRows.hpp"

#include "DAQConnection.hpp"
#include "Escape.hpp"
#include "FormatDouble.hpp"
#include "PropertyTreeJson.hpp"
#include "ReplacingFile.hpp"
#include "ResponseChunk.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvex {

namespace pt = boost::property_tree;

namespace {

// Empty text has to be caught first, because split() would return one empty item for it. A device
// without interfaces would then get a row with a blank name instead of none.
std::vector<std::string> splitAtCommas(const std::string& text) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  boost::algorithm::split(items, text, [](char c) { return c == ','; });
  return items;
}

// Strictly decimal digits; anything else (sign, blank, fraction) is no
// unsigned number.
bool parseUnsigned(const std::string& text, std::uint64_t& value) {
  // Nineteen digits are at most 9999999999999999999, which still fits into 64 unsigned bits, so
  // the loop below cannot overflow. After a failure the value may hold the digits read so far: 12x
  // leaves 12.
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// Accepts one leading minus and otherwise what parseUnsigned() accepts, so a lone minus or a plus
// sign is refused. The value is written only on success, and callers can keep their default
// otherwise.
bool parseInteger(const std::string& text, std::int64_t& value) {
  std::uint64_t magnitude = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!parseUnsigned(negative ? text.substr(1) : text, magnitude)) return false;
  value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

std::string text(const pt::ptree& tree, const char* key) { return tree.get<std::string>(key, std::string()); }

// -1, 0 or 1 as a compares to b.
template <typename T>
int order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Both comparisons are strict, because std::sort requires that equal rows compare false either way
// round. It does not keep the order of equal rows.
template <typename Row, typename Compare>
void sortRows(std::vector<Row>& rows, const std::string& direction, Compare compare) {
  if (direction == "descending") {
    std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return compare(a, b) < 0; });
  } else {
    std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return compare(a, b) > 0; });
  }
}

// The label goes out unescaped, so that the &#160; of the favourites column stays an entity. Pass
// only fixed markup here, never text from a file or device.
std::string headerCell(std::int64_t column, std::int64_t sorted, const std::string& direction, const char* action,
                       const char* label) {
  // Reached by Tab, as the rows are: Enter sorts as a click does.
  std::string cell = "<th tabindex=\"0\" aria-sort=\"";
  cell += column == sorted ? ariaSortWord(direction) : "none";
  cell += "\" data-action=\"";
  cell += action;
  cell += "\"><div>";
  cell += label;
  cell += "</div></th>";
  return cell;
}

std::string xhtmlStart() { return std::string("<html xmlns=\"") + kXhtmlNamespace + "\">"; }

std::string lastWriteText(std::int64_t seconds) {
  return formatTime(boost::posix_time::from_time_t(static_cast<std::time_t>(seconds)), false);
}

}  // namespace

// Compares what the server reported and leaves out id and selected. mergeDeviceRows() depends on
// this: fresh rows have neither yet and must still match their old counterparts.
bool DeviceRow::sameAs(const DeviceRow& o) const {
  return device == o.device && interface == o.interface && status == o.status && available == o.available &&
         connected == o.connected && owner == o.owner;
}

// rfind() from position 0 can match only at the start, so this is a prefix test. It looks at the
// file name and not at the row's name, which the file's head may replace.
bool SettingsRow::lastSession() const {
  return boost::filesystem::path(file).filename().string().rfind("last_session_", 0) == 0;
}

bool SettingsRow::sameAs(const SettingsRow& o) const {
  return name == o.name && modified == o.modified && comment == o.comment && favorite == o.favorite && file == o.file;
}

// Makes one row per interface, not per device. A device with INTERFACES "USB,PCIe" and INTERFACE
// "USB" gives two rows, and only the USB row is connected, provided the device is also in the
// connected list. A missing AVAILABLE counts as not available, but one that is no plain number, a
// JSON true included, throws and no rows are returned.
std::vector<DeviceRow> parseDeviceList(const std::string& connectedText, const std::string& devicesJson) {
  const std::vector<std::string> connected = splitAtCommas(connectedText);
  pt::ptree document;
  try {
    std::istringstream in(devicesJson);
    pt::read_json(in, document);
  } catch (const pt::json_parser_error& e) {
    VQ_THROW(VQException(std::string("The device list is no JSON document: ") + e.what()));
  }
  std::vector<DeviceRow> rows;
  for (const auto& member : document) {
    const pt::ptree& device = member.second;
    bool available = false;
    if (const auto value = device.get_optional<std::string>("AVAILABLE")) {
      std::uint64_t number = 0;
      if (!parseUnsigned(*value, number)) {
        VQ_THROW(VQException("AVAILABLE of device " + member.first + " is no number: " + *value));
      }
      available = number != 0;
    }
    const bool listedConnected = std::find(connected.begin(), connected.end(), member.first) != connected.end();
    for (const std::string& item : splitAtCommas(text(device, "INTERFACES"))) {
      DeviceRow row;
      row.device = member.first;
      row.interface = item;
      row.status = text(device, "STATUS");
      row.available = available;
      row.connected = listedConnected && item == text(device, "INTERFACE");
      row.owner = text(device, "OWNER");
      rows.push_back(row);
    }
  }
  return rows;
}

std::vector<DeviceRow> readDeviceList(DAQConnection& connection) {
  const auto text = [&connection](const std::string& path) {
    std::vector<std::uint8_t> bytes;
    connection.getByte(path, bytes);
    return std::string(bytes.begin(), bytes.end());
  };
  // Kept in a variable because the order in which function arguments are evaluated is not fixed;
  // this way the connected list is read before the device list.
  const std::string connected = text("/VQ/DEVICES/CONNECTED");
  return parseDeviceList(connected, text("/VQ/DEVICES"));
}

// A row equal to an old one keeps its id; a new or altered row gets a fresh one and sets changed.
// The size comparison catches rows that only disappeared. The fresh rows are not marked as
// selected here: the id to select is returned in pick.
DeviceMerge mergeDeviceRows(const std::vector<DeviceRow>& old, std::vector<DeviceRow>& fresh,
                            const std::function<std::string()>& nextId) {
  DeviceMerge merge;
  merge.changed = fresh.size() != old.size();
  bool newConnected = false;
  bool firmwareChecked = false;
  for (DeviceRow& row : fresh) {
    // The search goes on over the unavailable rows until one status has the text; after that the
    // flag stays set and no further status is examined.
    if (!firmwareChecked && !row.available) {
      firmwareChecked = row.status.find("upgrade device FW") != std::string::npos;
      merge.firmwareUpgrade = firmwareChecked;
    }
    const auto equal = std::find_if(old.begin(), old.end(), [&](const DeviceRow& o) { return o.sameAs(row); });
    if (equal == old.end()) {
      row.id = nextId();
      merge.changed = true;
      // A row that is newly connected takes the selection, the last one if there are several.
      // newConnected keeps an old selected row further down from taking it back, while one further
      // up is simply overwritten.
      if (row.connected) {
        merge.pick = row.id;
        newConnected = true;
      }
    } else {
      row.id = equal->id;
      if (equal->selected && !newConnected) merge.pick = row.id;
    }
  }
  return merge;
}

std::string cleanComment(const std::string& text) {
  std::string clean;
  for (const char c : text) {
    // Plain char may be signed, and then the bytes of a UTF-8 character would be negative, fall
    // below 0x20 and be dropped. Tabs and line breaks are removed along with the other control
    // characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    clean += c;
  }
  if (clean.size() > kSettingsCommentCap) {
    // The cap counts bytes, so it can fall inside a character. If a three-byte character starts
    // one byte before the cap, the byte at the cap is a continuation byte; the loop steps back to
    // the first byte and the whole character goes.
    std::size_t cut = kSettingsCommentCap;
    // Back to the first byte of a character.
    while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;
    clean.resize(cut);
  }
  return clean;
}

// Starts with defaults taken from the file and lets the head element override them. Returns false
// for XML with none of the three known top elements; the row has been overwritten by then all the
// same.
bool settingsRowOf(const pt::ptree& document, const std::string& file, std::int64_t modified, SettingsRow& row) {
  row = SettingsRow();
  row.file = file;
  // Cuts off the four characters of .xml; readSettingsFolder() passes only names that end so.
  row.name = file.substr(0, file.size() - 4);
  row.modified = modified;
  const auto settings = document.get_child_optional("settings");
  if (!settings && !document.get_child_optional("deviceSettings") && !document.get_child_optional("uiSettings")) {
    return false;
  }
  if (!settings) return true;
  const auto head = settings->get_child_optional("head");
  if (!head) return true;
  if (const auto favorite = head->get_optional<std::string>("favorite")) {
    if (*favorite == "1" || *favorite == "true") row.favorite = true;
  }
  if (const auto name = head->get_optional<std::string>("name")) row.name = *name;
  if (const auto time = head->get_optional<std::string>("modified")) {
    std::int64_t seconds = 0;
    // A time that does not parse leaves the file's own modification time in place.
    if (parseInteger(*time, seconds)) row.modified = seconds;
  }
  if (const auto comment = head->get_optional<std::string>("comment")) row.comment = cleanComment(*comment);
  return true;
}

// Reads a regular file up to the size cap. On failure it returns false with the reason in why, and
// content may then hold part of the file, so use it only after true.
bool readSettingsFile(const std::string& folder, const std::string& file, std::string& content, std::int64_t& modified,
                      std::string& why) {
  const std::string path = folder + "/" + file;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    why = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  if (S_ISLNK(status.st_mode)) {
    why = "a link, not followed";
    return false;
  }
  // No link followed, and a special file that slipped in after the look
  // does not block the read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  // Closes the descriptor on each return below. It runs after why has been filled, so close()
  // cannot disturb the errno used there.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Asks about the file actually opened, since the path may have come to name another one after
  // lstat(). The modification time returned at the end is from this call too.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    why = "not a regular file";
    return false;
  }
  if (static_cast<std::uint64_t>(status.st_size) > kSettingsFileSizeCap) {
    why = "larger than " + std::to_string(kSettingsFileSizeCap) + " bytes";
    return false;
  }
  content.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::string("cannot be read: ") + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    // The size checked above can be out of date if the file grows during the read. Checking after
    // each block limits the excess to one buffer.
    if (content.size() > kSettingsFileSizeCap) {
      why = "larger than " + std::to_string(kSettingsFileSizeCap) + " bytes";
      return false;
    }
  }
  modified = static_cast<std::int64_t>(status.st_mtime);
  return true;
}

namespace {

pt::ptree parseXml(const std::string& content) {
  std::istringstream in(content);
  pt::ptree document;
  // Without trimming, the indentation would be kept as text and written out again with new
  // indentation by writeSettingsHead(), so the file would grow with each change.
  pt::read_xml(in, document, pt::xml_parser::trim_whitespace);
  return document;
}

}  // namespace

// A file that cannot be read or parsed is reported through skipped and the rest still load; XML
// that holds no settings is left out without a report. The extension must be in lower case. If the
// folder itself cannot be opened, the iterator throws to the caller.
std::vector<SettingsRow> readSettingsFolder(
    const std::string& folder, const std::function<void(const std::string&, const std::string&)>& skipped) {
  std::vector<SettingsRow> rows;
  for (boost::filesystem::directory_iterator entry(folder), end; entry != end; ++entry) {
    const std::string file = entry->path().filename().string();
    if (!boost::algorithm::ends_with(file, ".xml")) continue;
    std::string content;
    std::string why;
    std::int64_t modified = 0;
    if (!readSettingsFile(folder, file, content, modified, why)) {
      skipped(file, why);
      continue;
    }
    try {
      SettingsRow row;
      if (settingsRowOf(parseXml(content), file, modified, row)) rows.push_back(row);
    } catch (const std::exception& e) {
      skipped(file, e.what());
    }
  }
  return rows;
}

// Doubles an ampersand and puts one before a quote, as Boost does when it streams a path: a&b
// becomes "a&&b".
std::string quotedPath(const std::string& path) {
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '&') quoted += '&';
    quoted += c;
  }
  return quoted + "\"";
}

bool readSettingsFolderLogged(const std::string& folder, std::vector<SettingsRow>& rows) {
  try {
    boost::system::error_code error;
    const auto status = boost::filesystem::status(folder, error);
    if (folder.empty() || error || status.type() == boost::filesystem::file_not_found) {
      VQLOG(warning) << "User settings directory " << quotedPath(folder) << " not found.";
      return false;
    }
    // Rows are assigned only once the whole folder has been read, so after a return of false the
    // caller still has its earlier rows.
    rows = readSettingsFolder(folder, [](const std::string& file, const std::string& why) {
      VQLOG(error) << "Error reading settings file: " << file << ": " << why;
    });
  } catch (const std::exception& e) {
    // A folder that cannot be read counts as a missing one.
    VQLOG(warning) << "User settings directory " << quotedPath(folder) << " not found: " << e.what();
    return false;
  }
  return true;
}

// Changes one entry of the head and leaves the rest of the document's data as read. Returns false
// if the file has no settings element; an unreadable or malformed file throws instead.
bool writeSettingsHead(const std::string& folder, const std::string& file, const std::string& key,
                       const std::string& value) {
  std::string content;
  std::string why;
  std::int64_t modified = 0;
  if (!readSettingsFile(folder, file, content, modified, why)) VQ_THROW(VQException(file + ": " + why));
  pt::ptree document = parseXml(content);
  const auto settings = document.get_child_optional("settings");
  if (!settings) return false;
  if (!settings->get_child_optional("head")) settings->add_child("head", pt::ptree());
  pt::ptree& head = settings->get_child("head");
  // For favorite, only the exact word true is stored as true and anything else as false. Values of
  // other keys are cleaned and capped like a comment.
  head.put(key, key == "favorite" ? std::string(value == "true" ? "true" : "false") : cleanComment(value));
  // The document is built in memory before the replacement is created, so an error in write_xml()
  // leaves the file untouched.
  std::ostringstream out;
  pt::write_xml(out, document, pt::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
  detail::ReplacingFile replacement(folder + "/" + file);
  replacement.stream() << out.str();
  replacement.commit();
  return true;
}

// The numbers must agree with those that devicesHeaderMarkup() gives its cells. 0 and the default,
// connected and owner, have no sortable header there.
void sortDeviceRows(std::vector<DeviceRow>& rows, std::int64_t column, const std::string& direction) {
  sortRows(rows, direction, [column](const DeviceRow& a, const DeviceRow& b) {
    switch (column) {
      case 0: return order(a.connected, b.connected);
      case 1: return order(a.device, b.device);
      case 2: return order(a.interface, b.interface);
      case 3: return order(a.status, b.status);
      default: return order(a.owner, b.owner);
    }
  });
}

void sortSettingsRows(std::vector<SettingsRow>& rows, std::int64_t column, const std::string& direction) {
  sortRows(rows, direction, [column](const SettingsRow& a, const SettingsRow& b) {
    switch (column) {
      case 0: return order(a.favorite, b.favorite);
      case 1: return order(a.name, b.name);
      case 2: return order(a.modified, b.modified);
      default: return order(a.comment, b.comment);
    }
  });
  // The files the web server keeps of earlier sessions come after the
  // user's own, in the same order.
  std::stable_partition(rows.begin(), rows.end(), [](const SettingsRow& row) { return !row.lastSession(); });
}

const char* ariaSortWord(const std::string& direction) {
  return direction == "descending" ? "descending" : "ascending";
}

// A row that is not selectable is read-only as a whole, while an older server only locks the
// switch and the row can still be selected.
std::string deviceRowMarkup(const DeviceRow& row, bool olderServer) {
  std::string out = "<tr class=\"selectable";
  if (row.selected) out += " ui-selected";
  if (!row.selectable()) out += " read-only";
  out += "\" tabindex=\"0\" id=\"" + escapeXml(row.id) + "\" data-action=\"devicerowsel\">\n";
  out += "<td class=\"pad0\"><a class=\"icon-toggle btn\" tabindex=\"0\" role=\"switch\" aria-checked=\"";
  out += row.connected ? "true" : "false";
  out += "\" aria-label=\"Enable " + escapeXml(row.device) + " on " + escapeXml(row.interface) + "\" ";
  if (!row.selectable() || olderServer) out += "readonly=\"readonly\"";
  out += " data-vqchecked=\"";
  out += row.connected ? "true" : "false";
  out += "\" data-action=\"deviceconnect\"></a></td>\n";
  // The device reports itself free while this data server holds it.
  const std::string status = row.connected && row.status == "Free" ? "Connected" : row.status;
  for (const std::string* cell : {&row.device, &row.interface, &status}) {
    out += "<td>" + escapeXml(*cell) + "</td>\n";
  }
  return out + "</tr>\n";
}

// The comment field's id is the row's id with a c added, so row s7 has the field s7c. Row ids must
// be unique with this suffix in mind.
std::string settingsRowMarkup(const SettingsRow& row) {
  std::string out = "<tr class=\"selectable ";
  if (row.selected) out += "ui-selected";
  if (row.lastSession()) out += row.selected ? " last-session" : "last-session";
  out += "\" tabindex=\"0\" id=\"" + escapeXml(row.id) + "\" data-action=\"seshrowsel\">\n";
  // The star is a switch named by its row, read by a screen reader as one.
  const std::string marked = row.favorite ? "true" : "false";
  out += "<td class=\"pad0\"><a class=\"icon-star btn no-bg\" tabindex=\"0\" role=\"switch\" aria-checked=\"" + marked +
         "\" aria-label=\"Favourite " + escapeXml(row.name) + "\" data-vqchecked=\"" + marked +
         "\" data-action=\"seshfavorite\"></a></td>\n";
  out += "<td><label class=\"fname\">" + escapeXml(row.name) + "</label></td>\n";
  out += "<td>" + lastWriteText(row.modified) + "</td>\n";
  out += "<td><input class=\"pad0 w100p\" id=\"" + escapeXml(row.id) + "c\" type=\"text\" value=\"" +
         escapeXml(row.comment) + "\" placeholder=\"Comment...\" aria-label=\"Comment on " + escapeXml(row.name) +
         "\" tabindex=\"0\" data-action=\"seshcomment\" /></td>\n";
  return out + "</tr>\n";
}

std::string devicesHeaderMarkup(std::int64_t column, const std::string& direction) {
  return xhtmlStart() + "<thead id=\"dialogDevicesHeader\">\n<tr><th><div>En</div></th>" +
         headerCell(1, column, direction, "devicesort", "Device") +
         headerCell(2, column, direction, "devicesort", "Interface") +
         headerCell(3, column, direction, "devicesort", "Status") + "</tr></thead>\n</html>\n";
}

// The cells are numbered 0 to 3 in the order that sortSettingsRows() uses, so a column added or
// moved here needs the same change there.
std::string settingsHeaderMarkup(std::int64_t column, const std::string& direction) {
  return xhtmlStart() + "<thead id=\"dialogSettingsHeader\">\n<tr>" +
         headerCell(0, column, direction, "seshsort", "&#160;") + headerCell(1, column, direction, "seshsort", "Name") +
         headerCell(2, column, direction, "seshsort", "Date") +
         headerCell(3, column, direction, "seshsort", "Comment") + "</tr></thead>\n</html>\n";
}

}  // namespace norvex
