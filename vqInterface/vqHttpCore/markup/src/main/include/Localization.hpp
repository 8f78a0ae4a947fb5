#pragma once
// The localisation table: display texts for the $name$ placeholders of the
// page descriptions, each for every device type or for some.

#include <boost/property_tree/ptree.hpp>

#include <map>
#include <string>

namespace norvex {

struct LocalizationEntry {
  std::string text;
  // Device type names separated by "|" or blanks; empty for every type.
  std::string devices;
};

using LocalizationMap_t = std::map<std::string, LocalizationEntry>;

// Adds the entries of the file (resources.blocks.block.element); an
// unreadable file or one without resources.blocks throws an error naming it,
// an element without id VQAPIException (the entries before it stay).
void fillLocalizeReplaceParams(LocalizationMap_t& map, const std::string& path);

// Replaces the placeholders in every text of the tree, attributes included:
// by a parameter, else by the localisation text for the device type; an
// unknown name stays as it is (and is logged).
void replaceLocalizeParams(boost::property_tree::ptree& tree, const std::map<std::string, std::string>& parameters,
                           const LocalizationMap_t& localization, const std::string& deviceType);

// Whether `token` is one of the items of `list` (split at "|" and blanks).
bool containsToken(const std::string& list, const std::string& token);

}  // namespace norvex
