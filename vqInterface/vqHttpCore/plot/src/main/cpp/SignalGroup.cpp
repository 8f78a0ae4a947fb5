/*
 * Holds a group of plotted signals and stores it in a property tree so that it can be loaded for
 * another device or tab. Saving puts placeholders where the device and tab names stand; loading
 * puts the current names back and drops members whose node isn't among the available paths.
 * Loading works on a copy that replaces the group at the end. The group's id and its canvas are
 * made when first asked for.
 */
#include "SignalGroup.hpp"

#include <boost/algorithm/string/replace.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/regex.hpp>

#include <algorithm>

namespace norvex {

namespace {

using boost::property_tree::ptree;

std::string replaced(const std::string& text, const std::string& what, const std::string& with) {
  // An empty device or tab changes nothing, so no placeholder gets into the text.
  if (what.empty()) return text;
  return boost::algorithm::replace_all_copy(text, what, with);
}

// The node path a saved member name stands for on this device: a module
// path loses its module part, every path its signal.
std::string availabilityKey(const std::string& name, const std::string& device) {
  // The lazy match takes just one path part after the tab: /module/${tab}/wave/${dev}/a.x becomes
  // /${dev}/a.x, then /${dev}/a, and /dev1/a for device dev1.
  static const boost::regex modulePart("module/\\$\\{tab\\}/.*?/");
  static const boost::regex signalPart("\\..*");
  std::string key = boost::regex_replace(name, modulePart, "", boost::format_first_only);
  key = boost::regex_replace(key, signalPart, "", boost::format_first_only);
  // The device goes in last, so that a dot in its name isn't cut off as a signal.
  return replaced(key, "${dev}", device);
}

}  // namespace

std::uint64_t SignalGroup::getNextGroupIdIndex() {
  // All page work runs on the server's one thread.
  static std::uint64_t idIndex = 0;
  return idIndex++;
}

const std::string& SignalGroup::getGroupId(const std::string& prefix) {
  // The prefix counts on the first call only; later calls return the id already made.
  if (id_i.empty()) id_i = prefix + "g" + std::to_string(getNextGroupIdIndex());
  return id_i;
}

void SignalGroup::saveSettings(ptree& tree, const std::string& device, const std::string& tab) const {
  tree.put("type", type_i);
  tree.put("name", replaced(name_i, device, "${dev}"));
  tree.put("persistent", persistent_i);
  limit_i.saveSettings(tree.put("limit", ""));
  ptree& signals = tree.add_child("signals", ptree());
  for (const PathSignalPair& member : signals_i) {
    // add_child appends another child of the same name, where put_child would overwrite the first.
    ptree& signal = signals.add_child("signal", ptree());
    signal.put("name", replaced(replaced(member.toString(), device, "${dev}"), tab, "${tab}"));
    signal.put("active", member.active);
    signal.put("alias", member.label);
  }
}

void SignalGroup::loadSettings(const ptree& tree, int version, const std::string& device, const std::string& tab,
                               const std::vector<std::string>& availablePaths) {
  // Read into a copy: a failing range or a missing member list leaves the
  // group as it was.
  SignalGroup loaded(*this);
  loaded.type_i = tree.get<std::string>("type", type_i);
  std::string name = replaced(tree.get<std::string>("name", name_i), "${dev}", device);
  const std::string typeSuffix = " (" + loaded.type_i + ")";
  // Versions 0 to 3 get the type added, so that Wave of type Time becomes Wave (Time), unless the
  // name already contains it.
  if (version >= 0 && version <= 3 && name.find(typeSuffix) == std::string::npos) name += typeSuffix;
  loaded.name_i = name;
  loaded.persistent_i = tree.get_optional<bool>("persistent").value_or(false);
  const auto limit = tree.get_child_optional("limit");
  loaded.limit_i.loadSettings(limit ? *limit : ptree());

  loaded.signals_i.clear();
  loaded.hasActive_i = false;
  const ptree& signals = tree.get_child("signals");
  for (const auto& entry : signals) {
    const std::string saved = entry.second.get<std::string>("name", "");
    if (saved.empty()) continue;
    const std::string key = availabilityKey(saved, device);
    if (std::find(availablePaths.begin(), availablePaths.end(), key) == availablePaths.end()) continue;
    PathSignalPair member(replaced(replaced(saved, "${dev}", device), "${tab}", tab));
    member.active = entry.second.get_optional<bool>("active").value_or(true);
    member.label = entry.second.get<std::string>("alias", member.toString());
    // A member equal to one already in the set is skipped, so the first one's active flag and
    // label stay.
    if (!loaded.signals_i.insert(member).second) continue;
    if (member.active) {
      loaded.hasActive_i = true;
      // This lets go of the canvas in the copy alone; if a later entry fails, the group still has
      // its own.
      loaded.pngState_i.reset();
    }
  }
  *this = std::move(loaded);
}

std::shared_ptr<PNGCanvas> SignalGroup::getPNGCanvas(const Limit* horizontal, const Limit* vertical) {
  // The two limits matter only when the canvas is made; the top layer is set on every call.
  if (!pngState_i) pngState_i = std::make_shared<PNGCanvas>(horizontal, vertical);
  pngState_i->setTopLayer(activeWaveId_i);
  return pngState_i;
}

}  // namespace norvex
