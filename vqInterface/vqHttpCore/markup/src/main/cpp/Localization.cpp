/*
 * Loads tooltip texts from an XML file into a map and puts them, along with given parameters, in
 * place of $name$ marks in a property tree. fillLocalizeReplaceParams builds the map, and
 * replaceLocalizeParams walks the tree and uses it. Each entry carries a device list, which is
 * checked when a mark is replaced and not when the file is read, so one map can serve different
 * device types.
 */
#include "Localization.hpp"

#include "SVGCommons.hpp"
#include "VQAPIException.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <vector>

namespace norvex {

namespace pt = boost::property_tree;

void fillLocalizeReplaceParams(LocalizationMap_t& map, const std::string& path) {
  pt::ptree tree;
  pt::read_xml(path, tree, pt::xml_parser::trim_whitespace);
  const auto blocks = tree.get_child_optional("resources.blocks");
  if (!blocks) VQ_THROW(VQException(path + ": No such node (resources.blocks)"));
  for (const auto& block : *blocks) {
    if (block.first != "block") continue;
    for (const auto& element : block.second) {
      if (element.first != "element") continue;
      const std::string id = element.second.get("<xmlattr>.id", "");
      const std::string elementDevices = element.second.get("<xmlattr>.device", "");
      if (id.empty()) {
        VQ_THROW(VQAPIException("Illegal or missing localization attribute name '" + id + "'."));
      }
      // The label applies to the descriptions after it, so it has to come first in its element.
      std::string label;
      for (const auto& child : element.second) {
        const std::string target = child.second.get("<xmlattr>.target", "");
        if (child.first == "label") {
          // The same file serves the user manual: its labels (target "um") name
          // the entry, and only the descriptions meant for the user interface
          // (target "ui") become the tooltip.
          if (target.empty() || target == "um") label = child.second.data();
          continue;
        }
        if (child.first != "desc" || !(target.empty() || target == "ui")) continue;
        // A description's own device list replaces that of its element; the two are not combined.
        const std::string devices = child.second.get("<xmlattr>.device", elementDevices);
        std::string text;
        // The tooltip text goes into XML replies, which know no HTML named entities.
        if (!label.empty()) {
          text = convertNamedEntities(label) + ": " + convertNamedEntities(child.second.data());
        } else {
          VQLOG(warning) << "Found empty label for '" << id << "'.";
          text = convertNamedEntities(child.second.data());
        }
        // A later description with the same id overwrites the earlier one, along with its devices.
        map[id] = LocalizationEntry{text, devices};
      }
    }
  }
}

// Compares whole names between "|" and blanks, so "AB" is not found in "ABC|D". An empty token
// matches nothing.
bool containsToken(const std::string& list, const std::string& token) {
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, list, [](char c) { return c == '|' || c == ' '; });
  for (const std::string& piece : pieces) {
    if (!piece.empty() && piece == token) return true;
  }
  return false;
}

namespace {

std::string replaceInText(const std::string& text, const std::map<std::string, std::string>& parameters,
                          const LocalizationMap_t& localization, const std::string& deviceType) {
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, text, [](char c) { return c == '$'; });
  std::string result;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    // Splitting at "$" leaves plain text at even places and names at odd ones: "a $x$ b" gives "a
    // ", "x" and " b".
    if (i % 2 == 0) {
      result += piece;
      continue;
    }
    const auto parameter = parameters.find(piece);
    // Parameters are looked up first and win over a localization entry of the same name.
    if (parameter != parameters.end()) {
      result += parameter->second;
      continue;
    }
    const auto entry = localization.find(piece);
    if (entry != localization.end()) {
      // An entry for other devices is replaced by nothing, without a warning, since the name
      // itself is known. An empty list means every device.
      if (entry->second.devices.empty() || containsToken(entry->second.devices, deviceType)) {
        result += entry->second.text;
      }
      continue;
    }
    VQLOG(warning) << "Could not replace '" << piece << "'.";
    // Puts the marks back, so an unknown name stays visible in the page.
    result += "$" + piece + "$";
  }
  // n marks give n + 1 pieces, so an even number of pieces means an odd number of "$".
  if (pieces.size() % 2 == 0) VQLOG(error) << "Odd number of '$' for element '" << text << "'.";
  return result;
}

}  // namespace

void replaceLocalizeParams(pt::ptree& tree, const std::map<std::string, std::string>& parameters,
                           const LocalizationMap_t& localization, const std::string& deviceType) {
  // The element's own text as well: the page walk expands one element's subtree.
  if (!tree.data().empty()) tree.data() = replaceInText(tree.data(), parameters, localization, deviceType);
  // Attributes are reached as well, because a property tree read from XML keeps them as children
  // under "<xmlattr>".
  for (auto& child : tree) replaceLocalizeParams(child.second, parameters, localization, deviceType);
}

}  // namespace norvex
