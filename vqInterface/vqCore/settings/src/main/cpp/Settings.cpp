/*
 * Moves a device's settings between a live connection and an XML file through a boost property
 * tree. For a save, the node values are read, turned into dotted keys and put below a device
 * element, and the whole document is then written out. For a load, the file is checked and parsed,
 * each listed device path is turned into the same kind of key, and the values found are sent to
 * the device. The two directions meet only in that key form, so a change to one side must be made
 * on the other. No state is kept here between calls: connection, tree and device name come from
 * the caller.
 */
#include "Settings.hpp"

#include "ReplacingFile.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace norvex {

namespace fs = boost::filesystem;
namespace pt = boost::property_tree;

// These names are part of the file format. With another root name, getSettingsFormat would return
// 0 for existing files and runSave would refuse them as old ones.
const char* const settingsTag = "settings";
const char* const deviceSettingsTag = "deviceSettings";

namespace {

// Each dot opens one more element level: "nodes.demods.ch0.rate" names rate inside ch0 inside
// demods inside nodes.
pt::ptree::path_type dotted(const std::string& key) { return pt::ptree::path_type(key, '.'); }

// The value of a leaf text that is one number (white space around it
// allowed); false for anything else.
bool parseNumber(const std::string& text, double& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  value = std::strtod(begin, &end);
  // Nothing was converted, as for an empty or purely textual leaf. For "1.5 " end stops at the
  // blank, which the loop skips; for "1.5x" it stops at the x and the answer is false. strtod also
  // accepts "nan", so the caller tests for that itself.
  if (end == begin) return false;
  while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end))) ++end;
  return *end == '\0';
}

// The deepest element nesting of an XML text, or an empty answer when the
// text has a construct no settings file has (a document type) or unclosed
// markup. Only what the limit needs: the parser checks the rest.
bool nestingWithin(const std::string& text, unsigned limit, std::string& problem) {
  unsigned depth = 0;
  std::size_t at = 0;
  // Moves past the next terminator. If there is none, the position stays and the caller leaves the
  // loop, so the function returns true and the parser gets to judge the text.
  auto skipTo = [&](const char* end) {
    const std::size_t found = text.find(end, at);
    if (found == std::string::npos) return false;
    at = found + std::char_traits<char>::length(end);
    return true;
  };
  while ((at = text.find('<', at)) != std::string::npos) {
    // Comments and CDATA sections must be tested before the bare "<!", which they also start with;
    // otherwise they would be refused as document types. Their content is skipped whole, so tags
    // inside them do not count.
    if (text.compare(at, 4, "<!--") == 0) {
      if (!skipTo("-->")) break;
    } else if (text.compare(at, 9, "<![CDATA[") == 0) {
      if (!skipTo("]]>")) break;
    } else if (text.compare(at, 2, "<?") == 0) {
      if (!skipTo("?>")) break;
    } else if (text.compare(at, 2, "<!") == 0) {
      problem = "it declares a document type";
      return false;
    } else if (text.compare(at, 2, "</") == 0) {
      // The depth is unsigned: a stray closing tag at level 0 would otherwise wrap it to a huge
      // value.
      if (depth > 0) --depth;
      if (!skipTo(">")) break;
    } else {
      // A start tag: up to its '>' outside quoted attribute values.
      char quote = 0;
      std::size_t i = at + 1;
      for (; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (i == text.size()) break;
      // A self-closing tag never reaches the increment. "<a><b/></a>" goes to 1 at a, stays there
      // at b and returns to 0, so it passes with a limit of 1.
      if (text[i - 1] != '/' && ++depth > limit) {
        problem = "it nests elements deeper than " + std::to_string(limit) + " levels";
        return false;
      }
      at = i + 1;
    }
  }
  return true;
}

}  // namespace

// ---- Reading from and writing to the device

void readDeviceSettings(DAQConnection& connection, DAQNodeTree& tree, const std::string& device) {
  // A sync first: the values read include every set sent before the save.
  connection.sync();
  connection.get("/" + device, tree, 8);
}

// Unlike in getDeviceOptions, a failed read is not caught here and reaches the caller.
std::string getDeviceType(DAQConnection& connection, const std::string& device) {
  std::vector<std::uint8_t> bytes;
  connection.getByte("/" + device + "/features/devtype", bytes);
  return std::string(bytes.begin(), bytes.end());
}

std::set<std::string> getDeviceOptions(DAQConnection& connection, const std::string& device) {
  const std::string path = "/" + device + "/features/options";
  std::vector<std::uint8_t> bytes;
  try {
    connection.getByte(path, bytes);
  } catch (const VQAPIException& e) {
    // Data servers without the node: the device has no options to list.
    if (e.status() != VQ_RESULT_NOT_FOUND) throw;
    VQLOG(warning) << "The device " << device << " lists no options (" << path << " not found).";
    return {};
  }
  std::vector<std::string> names;
  const std::string text(bytes.begin(), bytes.end());
  // One name per line. An empty text, or one ending in a newline, also gives an empty name; the
  // set then drops duplicates and sorts the rest.
  boost::split(names, text, boost::is_any_of("\n"));
  return std::set<std::string>(names.begin(), names.end());
}

// ---- The document

SettingsTree& makeSettingsPtree(SettingsTree& tree, std::int64_t revision) {
  // The returned reference points into the tree and lives no longer than this child does.
  // add_child appends even if a root exists, so the caller looks for one first, as runSave does.
  SettingsTree& settings = tree.add_child(settingsTag, SettingsTree());
  settings.put("<xmlattr>.format", 4);
  SettingsTree& head = settings.put_child("head", SettingsTree());
  head.put("revision", revision);
  head.put("modified", static_cast<std::int64_t>(std::time(nullptr)));
  return settings;
}

void deviceOptionsToPTree(SettingsTree& element, const std::set<std::string>& options, const std::string& deviceType,
                          const std::string& device) {
  element.put("<xmlattr>.deviceType", deviceType);
  element.put("<xmlattr>.deviceSerial", device);
  SettingsTree& list = element.add_child("options", SettingsTree());
  // add appends a new sibling each time; put would overwrite the same "option" element and leave
  // only the last name.
  for (const std::string& option : options) list.add("option", option);
}

// Gives the key below "nodes" for a device path: "/dev1/demods/0/rate" with device "dev1" becomes
// "demods.ch0.rate". Empty parts and the device name are dropped only at the front, so a later
// part that equals the device name stays.
std::string settingsKey(const std::string& path, const std::string& device) {
  std::vector<std::string> parts;
  boost::split(parts, path, boost::is_any_of("/"), boost::token_compress_on);
  std::string key;
  bool leading = true;
  for (const std::string& part : parts) {
    if (leading && (part.empty() || part == device)) continue;
    leading = false;
    if (!key.empty()) key += '.';
    // No XML element name starts with a digit: channel 0 is "ch0".
    if (!part.empty() && std::isdigit(static_cast<unsigned char>(part[0]))) key += "ch";
    key += part;
  }
  return key;
}

void deviceSettingsToPtree(SettingsTree& element, const DAQNodeTree& nodes, const std::string& device) {
  for (const auto& [path, node] : nodes) {
    if (!node) continue;
    std::vector<std::string> parts;
    boost::split(parts, path, boost::is_any_of("/"));
    // The split keeps the empty part before the leading slash, so the device name of
    // "/dev1/demods" is at index 1. Nodes of other devices are left out.
    if (parts.size() >= 2 && parts[1] != device) continue;
    std::ostringstream value;
    value.precision(16);
    value << node->toDouble();
    // put replaces a value already in the element, while keys absent from this read keep what the
    // file held.
    element.put(dotted("nodes." + settingsKey(path, device)), value.str());
  }
}

// ---- Files

void ptreeToFile(const SettingsTree& tree, const std::string& file) {
  // The text is complete before the file is opened, so an error from write_xml comes before any
  // file access. That error lies outside the try block and reaches the caller unchanged.
  std::ostringstream text;
  pt::write_xml(text, tree, pt::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
  try {
    detail::ReplacingFile out(file);
    out.stream() << text.str();
    out.commit();
  } catch (const VQException&) {
    VQ_THROW(VQException("Unable to write to file " + file));
  }
}

// Returns false with the reason in problem, and leaves tree untouched unless the whole file was
// read and parsed.
bool readSettingsFile(SettingsTree& tree, const std::string& file, std::string& problem) {
  boost::system::error_code error;
  if (!fs::is_regular_file(file, error)) {
    problem = "it is not a regular file";
    return false;
  }
  const std::uintmax_t size = fs::file_size(file, error);
  if (error || size > kMaxSettingsFileBytes) {
    problem = "it is larger than " + std::to_string(kMaxSettingsFileBytes) + " bytes";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  // The size was taken before the file was opened: a file that has shrunk since fails the read,
  // one that has grown fails the end-of-file test.
  if (!in.read(&text[0], std::streamsize(size)) || in.peek() != std::ifstream::traits_type::eof()) {
    problem = "it could not be read whole";
    return false;
  }
  // Must come before read_xml, which recurses for nested elements, so that the depth, and with it
  // the stack used, is bounded first.
  if (!nestingWithin(text, kMaxSettingsDepth, problem)) return false;
  SettingsTree parsed;
  try {
    std::istringstream source(text);
    // Without trimming, the indentation ptreeToFile writes would come back as element text and be
    // written again at the next save.
    pt::read_xml(source, parsed, pt::xml_parser::trim_whitespace);
  } catch (const pt::xml_parser_error& e) {
    problem = e.message();
    return false;
  }
  tree.swap(parsed);
  return true;
}

// A missing file is no error: the first save starts from an empty tree. An unreadable one is only
// logged, and the tree stays as passed in, so the caller cannot tell the two apart.
void loadXmlFile(SettingsTree& tree, const std::string& file) {
  boost::system::error_code error;
  if (!fs::exists(file, error)) return;
  try {
    std::string problem;
    if (!readSettingsFile(tree, file, problem)) {
      VQ_THROW(VQException("Settings file " + file + " is not a valid settings file: " + problem + "."));
    }
  } catch (const VQException& e) {
    VQLOG(error) << "Error during settings read-out (ignored): " << e.getInfo();
  } catch (const std::exception& e) {
    VQLOG(error) << "Error reading settings: " << e.what();
  }
}

boost::optional<SettingsTree&> getRootSettingsNode(SettingsTree& tree) { return tree.get_child_optional(settingsTag); }

// Looks below the settings root if there is one, else at the top level. The result refers into the
// tree and must not outlive it.
boost::optional<SettingsTree&> getSettingsNode(SettingsTree& tree, const std::string& name) {
  if (auto root = tree.get_child_optional(settingsTag)) return root->get_child_optional(dotted(name));
  return tree.get_child_optional(dotted(name));
}

boost::optional<const SettingsTree&> getSettingsNodeConst(const SettingsTree& tree, const std::string& name) {
  if (auto root = tree.get_child_optional(settingsTag)) return root->get_child_optional(dotted(name));
  return tree.get_child_optional(dotted(name));
}

// An empty tree counts as 1, so a new file is not taken for an old one; content without the root
// gives 0, which runSave refuses. A root whose format is absent or not an integer also gives 1.
int getSettingsFormat(const SettingsTree& tree) {
  if (tree.empty()) return 1;
  const auto root = tree.get_child_optional(settingsTag);
  if (!root) return 0;
  return root->get_optional<int>("<xmlattr>.format").get_value_or(1);
}

// ---- Loading into a device

void settingsToDevice(DAQConnection& connection, const boost::optional<const SettingsTree&>& element,
                      const std::string& device) {
  // The element must be set; runLoad checks that before the call.
  const SettingsTree& settings = *element;
  const std::string deviceType = getDeviceType(connection, device);
  const std::string savedType = settings.get<std::string>("<xmlattr>.deviceType", "<unknown>");
  // A different type or serial is only logged, and the load goes on.
  if (deviceType != savedType) {
    VQLOG(warning) << "Current device type '" << deviceType << "' does not match the one saved in the settings file: '"
                   << savedType << "'";
  }
  const std::string savedSerial = settings.get<std::string>("<xmlattr>.deviceSerial", "<unknown>");
  if (savedSerial != device) {
    VQLOG(warning) << "Current device serial '" << device << "' differs from the one saved in the settings file: '"
                   << savedSerial << "'";
  }
  const std::set<std::string> options = getDeviceOptions(connection, device);
  // get_child throws when the list is absent, which ends the load before anything has been
  // written.
  for (const auto& child : settings.get_child("options")) {
    const std::string& option = child.second.data();
    if (options.count(option) != 0 || option.find("DEMOD") != std::string::npos ||
        option.find("PLL") != std::string::npos || option == "KT7TA" || option == "KT7CA") {
      continue;
    }
    VQLOG(warning) << "Current device does not have the option '" << option << "' that is present in the settings file";
  }
  // Everything the load will write is known before anything is switched:
  // a file without nodes leaves the device as it was.
  const SettingsTree& nodes = settings.get_child("nodes");
  std::vector<std::string> paths;
  connection.listNodes("/" + device, 15, paths);
  std::vector<std::pair<std::string, double>> writes;
  const boost::regex digit("\\.([0123456789])");
  for (const std::string& path : paths) {
    std::string key = boost::algorithm::to_lower_copy(path);
    const std::size_t at = key.find("/" + device + "/");
    // The added 2 covers both slashes: for "dev1", 6 characters go from "/dev1/demods/0/rate", and
    // the steps below make "demods.ch0.rate" of the rest, as settingsKey does. The path was
    // lowered first, so device must be lower case already, which run() sees to.
    if (at != std::string::npos) key.erase(at, device.size() + 2);
    for (char& c : key) {
      if (c == '/') c = '.';
    }
    key = boost::regex_replace(key, digit, "\\.ch$1");
    const auto leaf = nodes.get_child_optional(dotted(key));
    if (!leaf) {
      VQLOG(warning) << "Path '" << key << "' not found in settings file.";
      continue;
    }
    double value;
    if (!parseNumber(leaf->data(), value) || std::isnan(value)) continue;
    // The path is kept as listed, since the device is addressed by it and not by the key.
    writes.emplace_back(path, value);
  }

  std::string controllers = ".*/SIGOUTS/.*/AUTORANGE";
  if (options.count("PID") != 0) {
    controllers += "|.*/PIDS/.*/ENABLE|.*/PLLS/.*/ENABLE|.*/PLLS/.*/AUTOCOEFF|.*/PLLS/.*/AUTOBW|.*/EXTREFS/.*/ENABLE";
  }
  const NodeFinder isController(controllers);
  for (const std::string& path : paths) {
    // These nodes go to 0 before the values are written. After the writes, it would undo the saved
    // states; as it is, the loop below restores those the file holds, and the others stay at 0.
    if (isController(path)) connection.setInt(path, 0);
  }
  for (const auto& [path, value] : writes) {
    try {
      // One refused value costs only that node: it is logged and the remaining writes still go
      // out.
      connection.setDouble(path, value);
    } catch (const VQAPIException&) {
      VQLOG(warning) << "Error setting the value '" << value << "' to the path '" << path << "' - ignored.";
    }
  }
  connection.sync();
}

// Blocks the calling thread for the full time; a stop does not cut it short, so waits on the
// module thread should stay brief.
void steadySleep(std::uint64_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace norvex
