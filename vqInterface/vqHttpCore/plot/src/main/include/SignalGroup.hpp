#pragma once
// The signals of a plot that share one axis range: one group per unit and
// display name, at most one of them selected. A group is written to and read
// from the plot's settings with device and tab made neutral, so that a saved
// grouping fits another device and another tab.

#include "PNGCanvas.hpp"
#include "PathSignalPair.hpp"
#include "SVGLimit.hpp"
#include "VQException.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace norvex {

class SignalGroup {
public:
  using Members = std::set<PathSignalPair, PathSignalPairMemberLess>;

  const std::string& getName() const { return name_i; }

  // ---- Members by their text form ("path.signal"); label, state and
  // colour take no part in finding one.
  bool hasSignal(const std::string& text) const { return signals_i.count(PathSignalPair(text)) > 0; }
  const PathSignalPair& getSignal(const std::string& text) const {
    const auto found = signals_i.find(PathSignalPair(text));
    if (found == signals_i.end()) {
      VQ_THROW(VQException("Signal '" + text + "' not found in the group", VQException::kGeneral));
    }
    return *found;
  }
  // An equal member already present is kept. An active member makes the
  // group one with a shown wave, and the drawing is made anew.
  void addSignal(const PathSignalPair& pair) {
    signals_i.insert(pair);
    if (!pair.active) return;
    hasActive_i = true;
    pngState_i.reset();
  }
  void removeSignal(const PathSignalPair& pair) { signals_i.erase(pair); }
  // After members changed: whether any wave is shown, and a new drawing.
  void updateActive() {
    hasActive_i = std::any_of(signals_i.begin(), signals_i.end(), [](const PathSignalPair& m) { return m.active; });
    pngState_i.reset();
  }
  bool isSelected() const { return selected_i; }
  // The group's element id: prefix + "g" + a number of the process-wide
  // count, made on first request and kept.
  const std::string& getGroupId(const std::string& prefix);
  static std::uint64_t getNextGroupIdIndex();

  // The group as the "type", "name", "persistent", "limit" and "signals"
  // keys of `tree`; the device serial becomes ${dev}, the tab id ${tab}.
  void saveSettings(boost::property_tree::ptree& tree, const std::string& device, const std::string& tab) const;
  // Reads what saveSettings wrote; members whose node is not among
  // `availablePaths` (lower case node paths) are left out. A tree without
  // "signals" holds no members. Values of the wrong type count as missing.
  void loadSettings(const boost::property_tree::ptree& tree, int version, const std::string& device,
                    const std::string& tab, const std::vector<std::string>& availablePaths);

  std::shared_ptr<PNGCanvas> getPNGState() const { return pngState_i; }
  // Made on first use for the given ranges, which must outlive it.
  std::shared_ptr<PNGCanvas> getPNGCanvas(const Limit* horizontal, const Limit* vertical);

  std::string type_i;
  std::string name_i;
  std::string previousUnit_i;
  bool unitChanged_i = false;
  bool hasActive_i = false;
  bool persistent_i = false;
  bool selected_i = false;
  Limit limit_i;
  Members signals_i;
  std::string id_i;
  std::shared_ptr<PNGCanvas> pngState_i;
  std::string activeWaveId_i;
};

}  // namespace norvex
