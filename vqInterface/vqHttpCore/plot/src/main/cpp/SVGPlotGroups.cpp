// The waves of a plot and the signal groups they form: one group per unit
// and display name, one of them selected; the selected group's range is the
// one the group axis shows and its waves lie on top.

#include "HTMLIdMap.hpp"
#include "SVGPlotBase.hpp"
#include "SessionContext.hpp"
#include "WebUIConfig.hpp"

#include <algorithm>
#include <cstdio>

namespace norvex {
namespace {

// Keeps three things in step: the list of requested signals, the wave objects drawn for them and
// the groups that hold copies of the list's entries. A new list flows from setWaveList through
// rebuildWaves to updateGroups, which prunes groups, places waves and ends in selectSignal. That
// selection rebuilds the waves once more, because the drawing order depends on the selected group
// and signal. After rebuildWaves the list and the waves match index by index, and grouping and
// colouring rely on this. Data extents travel separately: updateRanges merges them per group and
// passes them to the axes or straight to the waves.
void recomputeActive(SignalGroup& group) {
  group.hasActive_i = std::any_of(group.signals_i.begin(), group.signals_i.end(),
                                  [](const PathSignalPair& member) { return member.active; });
}

SignalGroup* findByName(SignalGroupList& groups, const std::string& name) {
  for (auto& group : groups) {
    if (group.name_i == name) return &group;
  }
  return nullptr;
}

// The colours of `theme`, or of the first theme when it has none.
const std::vector<ThemeColor>* themeColours(const WebUIConfig& config, std::int32_t theme) {
  const auto& themes = config.themes();
  if (themes.empty()) return nullptr;
  // An unknown theme number falls back to the first theme, so null comes back only when no theme
  // is configured.
  const auto found = themes.find(theme);
  return found != themes.end() ? &found->second.colors_i : &themes.begin()->second.colors_i;
}

// Members whose wave left the plot go; true when one did.
bool dropMembersWithoutWave(SignalGroup& group, const PathSignalList_t& waves) {
  bool dropped = false;
  for (auto member = group.signals_i.begin(); member != group.signals_i.end();) {
    if (std::find(waves.begin(), waves.end(), *member) != waves.end()) {
      ++member;
      continue;
    }
    // erase returns the following member, so the loop must not advance again on this path.
    member = group.signals_i.erase(member);
    recomputeActive(group);
    group.pngState_i.reset();
    dropped = true;
  }
  return dropped;
}

// A group whose unit changed takes the new unit in its name and type, the
// name made unique among `groups`; true when it was renamed.
bool renameAfterUnitChange(SignalGroupList& groups, SignalGroup& group) {
  if (!group.unitChanged_i) return false;
  // The flag is cleared first, so a change of unit is handled once even when a check below ends
  // the work early.
  group.unitChanged_i = false;
  if (group.previousUnit_i == group.limit_i.unit()) return false;
  const std::string newName = replaceUnitInLabel(group.name_i, group.previousUnit_i, group.limit_i.unit());
  const auto dot = group.type_i.find('.');
  // Only the part after the first dot is replaced: with the new unit A, "x.V" becomes "x.A" and a
  // plain "V" becomes "A".
  group.type_i = (dot == std::string::npos ? std::string() : group.type_i.substr(0, dot + 1)) + group.limit_i.unit();
  if (newName.empty()) return false;
  std::string candidate = newName;
  // Counts up until the name is free: if "U (A)" is taken, "U (A) [1]" is tried, then "U (A) [2]".
  // Names must differ because findByName returns the first match.
  for (int k = 1; findByName(groups, candidate) != nullptr; ++k) {
    candidate = newName + " [" + std::to_string(k) + "]";
  }
  group.name_i = candidate;
  return true;
}

std::uint8_t colourByte(double component) {
  // Clamps before the cast, since converting an out-of-range double to a byte is undefined: 300
  // gives 255, -5 gives 0, and 127.9 is cut to 127.
  return static_cast<std::uint8_t>(std::max(0.0, std::min(255.0, component)));
}

}  // namespace

std::size_t SVGPlotBase::colourCount() const {
  const auto* colours = themeColours(context_i->config_i, 0);
  // Never zero, because groupWaves divides by this count to find a colour index.
  return colours == nullptr || colours->empty() ? 1 : colours->size();
}

void SVGPlotBase::ensureGroupList() {
  if (signalGroups_i) return;
  signalGroups_i = std::make_shared<SignalGroupList>();
  // The renderer is handed the same shared list, so later code changes the list in place and does
  // not replace it.
  pngRenderer_i->setSignalGroups(signalGroups_i);
}

// The result points into the group list, so use it before groups are added or erased. Null means
// there is no list yet or no group holds the pair.
SignalGroup* SVGPlotBase::groupOf(const PathSignalPair& pair) {
  if (!signalGroups_i) return nullptr;
  for (auto& group : *signalGroups_i) {
    if (group.signals_i.count(pair) > 0) return &group;
  }
  return nullptr;
}

void SVGPlotBase::setWaveList(PathSignalList_t& list) {
  // Order alone does not count as a change: replacing {a, b} by {b, a} finds equal sizes and every
  // entry known, and the plot stays as it is.
  bool changed = list.size() != waveList_i.size();
  for (auto& entry : list) {
    const auto found = std::find(waveList_i.begin(), waveList_i.end(), entry);
    if (found == waveList_i.end()) {
      changed = true;
    } else {
      // A signal that was already listed keeps its on or off state; the caller's flag is
      // overwritten, even when the method then returns without a change.
      entry.active = found->active;
    }
  }
  if (!changed) return;
  // After the swap the caller's list holds the previous entries.
  waveList_i.swap(list);
  // The waves must exist before grouping, as groupWaves reads unit, label and properties from the
  // wave at the entry's index.
  rebuildWaves();
  updateGroups();
  for (const auto& wave : waves_i) wave->setActive(histogramEnable_i->get());
}

void SVGPlotBase::setWaveSettings(const WaveSettings& settings) {
  waveSettings_i = settings;
  for (const auto& wave : waves_i) wave->applyParameters(waveSettings_i, *this);
}

// Reuses the wave of each entry that is still listed, creates the others and leaves waves_i in
// list order. Without a group list the waves stay out of the trace group; the selection made by
// updateGroups calls this again and attaches them.
void SVGPlotBase::rebuildWaves() {
  // All attached waves are taken out first, since adding them again further down is what sets
  // their drawing order.
  for (const auto& wave : waves_i) {
    if (wave->attached()) traceGroup_i->removeChildRegistered(wave);
  }
  std::vector<std::shared_ptr<SVGWaveBase>> rebuilt;
  int counter = 1;
  // Checks the waves already rebuilt, the old ones not yet reused and the session's ids, so a new
  // wave cannot take the id of an old one that comes later in the list.
  const auto idTaken = [&](const std::string& id) {
    const auto uses = [&id](const std::shared_ptr<SVGWaveBase>& wave) { return wave && wave->id() == id; };
    return std::any_of(rebuilt.begin(), rebuilt.end(), uses) || std::any_of(waves_i.begin(), waves_i.end(), uses) ||
           context_i->ids_i.has(id);
  };
  for (const auto& entry : waveList_i) {
    const auto reuse = std::find_if(waves_i.begin(), waves_i.end(), [&entry](const std::shared_ptr<SVGWaveBase>& w) {
      return w && w->pair() == entry;
    });
    if (reuse != waves_i.end()) {
      (*reuse)->setAttached(entry.active);
      rebuilt.push_back(*reuse);
      // Moving the wave out of waves_i has two effects: a second equal entry cannot claim it, and
      // what is left after the loop is exactly the waves no longer listed.
      waves_i.erase(reuse);
      continue;
    }
    std::string id;
    do {
      // For a plot with id "p" this tries "pw1", "pw2" and so on; the counter runs on across
      // entries.
      id = id_i + "w" + std::to_string(counter++);
    } while (idTaken(id));
    auto wave = createWave(id, entry);
    wave->init();
    wave->initWave();
    wave->applyParameters(WaveSettings(waveSettings_i), *this);
    wave->updateNodePaths();
    rebuilt.push_back(wave);
  }
  // Runs before the swap, while waves_i still holds only the leftovers.
  for (const auto& gone : waves_i) onWaveRemoved(gone->pair(), gone);
  waves_i.swap(rebuilt);

  if (signalGroups_i) {
    const PathSignalPair selectedPair(selectedSignal_i->get());
    SignalGroup* selected = nullptr;
    for (auto& group : *signalGroups_i) {
      if (group.selected_i) {
        selected = &group;
        break;
      }
    }
    const auto handle = [this](SignalGroup& group, const std::shared_ptr<SVGWaveBase>& wave) {
      if (wave->attached()) {
        traceGroup_i->addChildRegistered(wave, {wave->nodePath()});
        onWaveShown(wave->pair());
        // Each shown wave overwrites this, so the group ends up with the id of the one added last.
        group.activeWaveId_i = wave->id();
      } else {
        wave->SubscriberBase::deactivateSubscriptions();
        onWaveHidden(wave->pair());
      }
    };
    // Handles a group's waves in list order but holds back the selected signal's wave, which is
    // handled last and only in the selected group. With A {a1, a2} selected on a1 and B {b1}, the
    // order is b1, a2, a1.
    const auto visit = [&](SignalGroup& group, bool isSelected) {
      std::shared_ptr<SVGWaveBase> last;
      for (const auto& wave : waves_i) {
        if (group.signals_i.count(wave->pair()) == 0) continue;
        if (wave->pair() == selectedPair) {
          if (isSelected) last = wave;
          continue;
        }
        handle(group, wave);
      }
      if (last) handle(group, last);
    };
    for (auto& group : *signalGroups_i) {
      if (&group != selected) visit(group, false);
    }
    // Later children are drawn over earlier ones in SVG, so the selected group comes last to lie
    // on top.
    if (selected != nullptr) visit(*selected, true);
  }
  invalidate();
}

void SVGPlotBase::updateGroups() {
  // Stays true when there was no group list, so the first call always makes a selection and
  // reports the groups.
  bool changed = true;
  if (signalGroups_i) {
    changed = pruneGroups();
  } else {
    ensureGroupList();
  }
  std::string newActive;
  if (groupWaves(newActive)) changed = true;
  if (!changed) return;
  // A newly placed active wave takes the selection; otherwise the current choice is kept where
  // possible.
  selectSignal(newActive.empty() ? selectionWithoutNewWave() : newActive);
  applySelectedGroup();
  onGroupsChanged();
}

bool SVGPlotBase::pruneGroups() {
  bool changed = false;
  for (auto it = signalGroups_i->begin(); it != signalGroups_i->end();) {
    SignalGroup& group = *it;
    if (dropMembersWithoutWave(group, waveList_i)) changed = true;
    // Persistent groups outlive their last member; others are erased as soon as they are empty.
    if (group.signals_i.empty() && !group.persistent_i) {
      it = signalGroups_i->erase(it);
      changed = true;
      continue;
    }
    if (renameAfterUnitChange(*signalGroups_i, group)) changed = true;
    ++it;
  }
  return changed;
}

bool SVGPlotBase::groupWaves(std::string& newActive) {
  bool changed = false;
  const std::size_t colours = colourCount();
  // Bounded by both lengths because the entry and its wave are paired by index.
  for (std::size_t i = 0; i < waveList_i.size() && i < waves_i.size(); ++i) {
    PathSignalPair& entry = waveList_i[i];
    const SVGWaveBase& wave = *waves_i[i];
    // Colours repeat once they run out: with 8 colours, the wave at index 9 gets colour 1.
    entry.colorIndex = i % colours;
    entry.label = getSignalLabel(wave.getPropertyManager(), entry);
    const std::string unit = wave.limit().unit();
    if (staysInItsGroup(entry, unit)) continue;
    SignalGroup& target = groupForWave(wave, entry, unit);
    target.signals_i.insert(entry);
    if (entry.active) {
      target.hasActive_i = true;
      target.pngState_i.reset();
      // With several new active waves the last one in the list wins.
      newActive = entry.toString();
    }
    changed = true;
  }
  return changed;
}

// On false the entry is in no group: it had none, or it was taken out here because the units
// differ. The caller must then place it. A group emptied this way remains until the next
// pruneGroups.
bool SVGPlotBase::staysInItsGroup(const PathSignalPair& entry, const std::string& unit) {
  SignalGroup* owner = groupOf(entry);
  if (owner == nullptr) return false;
  // Taken out and put back: the member then holds the entry's new colour
  // and label.
  owner->signals_i.erase(entry);
  const bool stays = owner->limit_i.unit() == unit;
  if (stays) owner->signals_i.insert(entry);
  recomputeActive(*owner);
  owner->pngState_i.reset();
  return stays;
}

// Finds or creates the group for a wave. The name comes from the "group" property or else the
// label, followed by the unit, as in "Voltage (V)". If a group of that name has another type,
// "Voltage (V) [1]" is tried next, until a name is free or its type matches.
SignalGroup& SVGPlotBase::groupForWave(const SVGWaveBase& wave, const PathSignalPair& entry, const std::string& unit) {
  const std::string groupProperty = wave.getPropertyManager().getPropertyString(entry.toString(), "group", "");
  const bool hasProperty = !groupProperty.empty();
  const std::string name = (hasProperty ? groupProperty : wave.limit().label()) + " (" + unit + ")";
  std::string tried = name;
  SignalGroup* target = findByName(*signalGroups_i, tried);
  for (int k = 1; target != nullptr && target->type_i != unit; ++k) {
    tried = name + " [" + std::to_string(k) + "]";
    target = findByName(*signalGroups_i, tried);
  }
  if (target != nullptr) return *target;
  SignalGroup& created = signalGroups_i->emplace_back();
  created.type_i = unit;
  created.name_i = tried;
  // Only groups named by a property survive being empty.
  created.persistent_i = hasProperty;
  // The new group starts with the range and unit of its first wave; staysInItsGroup later compares
  // against that unit.
  created.limit_i.updateFrom(wave.limit());
  return created;
}

// Preference runs from the selected signal if it is active, to the selected group if it has an
// active wave, to the first group with one, to the first group at all. The result may be a signal
// or a group name, both of which selectSignal accepts; it is empty only without groups.
std::string SVGPlotBase::selectionWithoutNewWave() const {
  std::string selection;
  std::string fallback;
  const PathSignalPair wanted(selectedSignal_i->get());
  for (const auto& group : *signalGroups_i) {
    if (!group.hasActive_i) continue;
    const auto member = group.signals_i.find(wanted);
    if (member != group.signals_i.end() && member->active) {
      selection = selectedSignal_i->get();
      break;
    }
    if (group.selected_i) {
      selection = group.name_i;
    } else if (fallback.empty()) {
      fallback = group.name_i;
    }
  }
  if (selection.empty()) selection = fallback;
  if (selection.empty() && !signalGroups_i->empty()) selection = signalGroups_i->front().name_i;
  return selection;
}

void SVGPlotBase::selectSignal(const std::string& text) {
  if (!signalGroups_i) return;
  // Group names are tried before signals, so a text that fits both selects the group.
  SignalGroup* chosen = findByName(*signalGroups_i, text);
  std::string selectedText;
  if (chosen == nullptr) {
    chosen = groupOf(PathSignalPair(text));
    if (chosen == nullptr) return;
    selectedText = text;
  }
  const bool anyActive = std::any_of(signalGroups_i->begin(), signalGroups_i->end(),
                                     [](const SignalGroup& group) { return group.hasActive_i; });
  // A group with nothing active cannot take the selection while another group has an active wave.
  if (!chosen->hasActive_i && anyActive) return;
  for (auto& group : *signalGroups_i) {
    if (group.selected_i) {
      group.selected_i = false;
      // At most one group is selected at a time, so the search can stop at the first.
      break;
    }
  }
  chosen->selected_i = true;
  selectedGroup_i = chosen->name_i;
  // Selected by group name, the first active member becomes the selected signal; without one the
  // text stays empty.
  if (selectedText.empty()) {
    for (const auto& member : chosen->signals_i) {
      if (member.active) {
        selectedText = member.toString();
        break;
      }
    }
  }
  selectedSignal_i->setIfChanged(selectedText);
  // Must come after the group flag and the selected signal are set, as the drawing order is
  // derived from both.
  rebuildWaves();

  // Pan handlers are removed for all groups and waves first, so that only those of the chosen
  // group are registered afterwards.
  for (auto& group : *signalGroups_i) {
    if (group.id_i.empty()) continue;
    plotPanHandler_i.removePanHandler(group.id_i);
    plotPanHandler_i.removePanHandler(group.id_i + "c0");
    plotPanHandler_i.removePanHandler(group.id_i + "c1");
  }
  for (const auto& wave : waves_i) {
    for (const auto& id : wave->panIds()) plotPanHandler_i.removePanHandler(id);
  }
  if (groupAxis_i == 0 || groupAxis_i == 1) {
    // Group axis 0 means that groups differ in their y range, 1 in their x range; the chosen
    // group's range becomes that axis's range.
    Limit& limit = groupAxis_i == 0 ? yLimit_i : xLimit_i;
    limit.updateFrom(chosen->limit_i);
    params_i[groupAxis_i == 0 ? kMappingY : kMappingX]->setIfChanged(limit.mapping());
    params_i[groupAxis_i == 0 ? kScalingY : kScalingX]->setIfChanged(limit.scaling());
  }
  for (const auto& wave : waves_i) {
    if (chosen->signals_i.count(wave->pair()) == 0) continue;
    for (const auto& id : wave->panIds()) plotPanHandler_i.addPanHandler(id);
  }
  const std::string groupId = chosen->getGroupId(id_i);
  plotPanHandler_i.addPanHandler(groupId);
  plotPanHandler_i.addPanHandler(groupId + "c0");
  plotPanHandler_i.addPanHandler(groupId + "c1");
  applySelectedGroup();
  invalidate();
}

void SVGPlotBase::setWaveActive(const std::string& pathSignal, bool active) {
  const PathSignalPair pair(pathSignal);
  // Matches only when the state really differs, which spares a rebuild for a repeated call.
  const auto entry = std::find_if(waveList_i.begin(), waveList_i.end(),
                                  [&](const PathSignalPair& e) { return e == pair && e.active != active; });
  if (entry != waveList_i.end()) {
    entry->active = active;
    rebuildWaves();
  }
  if (!signalGroups_i) return;
  auto group = std::find_if(signalGroups_i->begin(), signalGroups_i->end(),
                            [&](const SignalGroup& g) { return g.signals_i.count(pair) > 0; });
  if (group == signalGroups_i->end()) return;
  if (group->hasActive_i) {
    // Switching on a wave of another group brings that group to the front.
    if (active && !group->selected_i) selectSignal(group->name_i);
    return;
  }
  if (!group->selected_i) return;
  auto next = group;
  // Walks the groups in a ring from the one that went inactive: from C in A, B, C it looks at A,
  // then B, and gives up on reaching C again, leaving the selection alone.
  for (;;) {
    if (++next == signalGroups_i->end()) next = signalGroups_i->begin();
    if (next == group) return;
    if (next->hasActive_i) {
      selectSignal(next->name_i);
      return;
    }
  }
}

void SVGPlotBase::applySelectedGroup() {
  const SignalGroup* selected = nullptr;
  if (signalGroups_i) {
    for (const auto& group : *signalGroups_i) {
      if (group.selected_i) {
        selected = &group;
        break;
      }
    }
  }
  // An exported figure uses the print theme, not the one on screen.
  const std::int32_t theme = figureExport_i ? context_i->display_i.printTheme : context_i->display_i.theme;
  const auto* colours = themeColours(context_i->config_i, theme);
  if (colours == nullptr || colours->empty()) return;
  for (std::size_t i = 0; i < waves_i.size(); ++i) {
    const ThemeColor& colour = (*colours)[i % colours->size()];
    // Waves outside the selected group are drawn fainter, at 0.5 against 0.8; with no group
    // selected all get 0.8.
    const bool prominent = selected == nullptr || selected->signals_i.count(waves_i[i]->pair()) > 0;
    waves_i[i]->setColor(colourByte(colour.red), colourByte(colour.green), colourByte(colour.blue),
                         prominent ? 0.8 : 0.5);
  }
}

void SVGPlotBase::updateRanges() {
  const auto dataExtentOf = [this](const SVGWaveBase& wave, bool groupSide) -> const MinMax<double>& {
    // With group axis 0 the group side reads y extents and the shared side x extents; with group
    // axis 1 it is the reverse.
    const bool vertical = (groupAxis_i == 0) == groupSide;
    return vertical ? wave.yExtent() : wave.xExtent();
  };
  if (signalGroups_i && (groupAxis_i == 0 || groupAxis_i == 1)) {
    Limit& groupLimit = groupAxis_i == 0 ? yLimit_i : xLimit_i;
    for (auto& group : *signalGroups_i) {
      MinMax<double> data;
      MinMax<std::int64_t> screen;
      bool changed = false;
      for (const auto& wave : waves_i) {
        // Hidden waves do not widen the range.
        if (!wave->attached() || group.signals_i.count(wave->pair()) == 0) continue;
        const auto& extent = dataExtentOf(*wave, true);
        if (extent.valid()) data.update(extent.min(), extent.max());
        if (wave->screenExtent().valid()) screen.update(wave->screenExtent().min(), wave->screenExtent().max());
        changed = changed || wave->extentChanged();
      }
      if (!changed) continue;
      const bool rangeChanged = group.limit_i.updateMinMax(data);
      // The selected group's data also goes to the plot's own axis range. Other groups are not on
      // that axis, so their waves get the group's range directly and update their transform here.
      if (group.selected_i) {
        groupLimit.updateMinMax(data);
        groupLimit.setDataScreenExtent(screen);
      } else if (rangeChanged || group.limit_i.scaling() == SCALING_FOLLOW) {
        for (const auto& wave : waves_i) {
          if (group.signals_i.count(wave->pair()) == 0) continue;
          if (groupAxis_i == 0) {
            wave->onVLimitChanged(group.limit_i, true);
          } else {
            wave->onHLimitChanged(group.limit_i, true);
          }
          wave->updateTransform();
        }
      }
    }
  }
  // The other axis is common to all groups, so its range is merged over every attached wave.
  MinMax<double> data;
  bool changed = false;
  for (const auto& wave : waves_i) {
    if (!wave->attached()) continue;
    const auto& extent = dataExtentOf(*wave, false);
    if (extent.valid()) data.update(extent.min(), extent.max());
    changed = changed || wave->extentChanged();
  }
  if (changed) takeDataRange(groupAxis_i == 1 ? yLimit_i : xLimit_i, data);
}

void SVGPlotBase::takeDataRange(Limit& limit, const MinMax<double>& data) { limit.updateMinMax(data); }

std::shared_ptr<PNGCanvas> SVGPlotBase::getPNGRenderer(const PathSignalPair& pair) {
  SignalGroup* group = groupOf(pair);
  if (group == nullptr) return nullptr;
  pngRenderer_i->resetWritten();
  // The group's own range stands in for the plot's on the group axis, so an unselected group is
  // rendered to its own scale.
  if (groupAxis_i == 1) return group->getPNGCanvas(&group->limit_i, &yLimit_i);
  if (groupAxis_i == 0) return group->getPNGCanvas(&xLimit_i, &group->limit_i);
  return group->getPNGCanvas(&xLimit_i, &yLimit_i);
}

void SVGPlotBase::updateGroupLimit(const Limit& limit, const PathSignalPair& pair) {
  SignalGroup* group = groupOf(pair);
  if (group == nullptr) return;
  if (group->limit_i.unit() != limit.unit()) {
    // Keeps the unit from before the first change: after V, mV, A without an update in between it
    // is still V, the unit to be replaced in the name.
    if (!group->unitChanged_i) {
      group->unitChanged_i = true;
      group->previousUnit_i = group->limit_i.unit();
    }
    needGroupsUpdate_i->set(1);
  }
  // Comes after the comparison above, because it overwrites the old unit.
  group->limit_i.updateFrom(limit);
  if (!group->selected_i) return;
  if (groupAxis_i == 1) xLimit_i.updateFrom(limit);
  if (groupAxis_i == 0) yLimit_i.updateFrom(limit);
}

// Falls back to the first wave when the selected signal has none. The returned reference points
// into waves_i, or to a static null pointer when there are no waves, so copy it before anything
// rebuilds the waves.
const std::shared_ptr<SVGWaveBase>& SVGPlotBase::getActiveWave() const {
  static const std::shared_ptr<SVGWaveBase> noWave;
  if (waves_i.empty()) return noWave;
  const PathSignalPair selected(selectedSignal_i ? selectedSignal_i->get() : std::string());
  for (const auto& wave : waves_i) {
    if (wave->pair().path == selected.path && wave->pair().signal == selected.signal) return wave;
  }
  return waves_i.front();
}

std::string SVGPlotBase::waveColourText(std::size_t index) const {
  const std::int32_t theme = figureExport_i ? context_i->display_i.printTheme : context_i->display_i.theme;
  const auto* colours = themeColours(context_i->config_i, theme);
  if (colours == nullptr || colours->empty()) return "#000000";
  const ThemeColor& colour = (*colours)[index % colours->size()];
  // Room for "#", six hex digits and the terminator; the bytes 255, 128, 0 give "#ff8000".
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colourByte(colour.red), colourByte(colour.green),
                colourByte(colour.blue));
  return text;
}

}  // namespace norvex
