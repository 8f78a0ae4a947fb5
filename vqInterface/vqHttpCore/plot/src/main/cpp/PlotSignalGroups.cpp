/*
 * Sorts the waves of a plot into signal groups by name and unit, and keeps one group selected
 * whose range the plot's axis shows. updateGroups() drives the work: it prunes the old groups,
 * places each wave, picks a selection and recolours the waves. groupAxis_i says which axis the
 * groups own, 0 for y and 1 for x; with other values the groups own neither. Ranges flow from the
 * waves to their group and, for the selected group, on to the plot's limit, while followRange()
 * carries a changed plot limit back. The group list is created on demand and shared with the
 * raster renderer.
 */
#include "PlotSignalGroups.hpp"

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "SVGPlotBase.hpp"
#include "SessionContext.hpp"
#include "WebUIConfig.hpp"

#include <boost/algorithm/string.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cstdio>

namespace norvex {
namespace impl {
namespace {

using boost::property_tree::ptree;

// hasActive_i caches a scan of the members, so this must run after members are removed or
// replaced; otherwise selection could go to a group with nothing active.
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
  // Callers must handle null as well as an empty palette, since they take the colour index modulo
  // its size.
  if (themes.empty()) return nullptr;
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
    // erase returns the following member, so the loop must not advance by itself here.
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
  // Cleared before the comparison, so a unit that went from V to A and back to V is settled
  // without a rename.
  group.unitChanged_i = false;
  if (group.previousUnit_i == group.limit_i.unit()) return false;
  const std::string newName = replaceUnitInLabel(group.name_i, group.previousUnit_i, group.limit_i.unit());
  const auto dot = group.type_i.find('.');
  // Keeps the type up to and including its first dot: "a.V" becomes "a.A", while a plain "V"
  // becomes "A". The type changes even when the name below cannot.
  group.type_i = (dot == std::string::npos ? std::string() : group.type_i.substr(0, dot + 1)) + group.limit_i.unit();
  if (newName.empty()) return false;
  std::string candidate = newName;
  // Numbers are tried from 1 until a name is free: if "Level (A)" and "Level (A) [1]" are taken,
  // the group becomes "Level (A) [2]".
  for (int k = 1; findByName(groups, candidate) != nullptr; ++k) {
    candidate = newName + " [" + std::to_string(k) + "]";
  }
  group.name_i = candidate;
  return true;
}

// The selected group of `groups`, or null.
SignalGroup* selectedIn(SignalGroupList& groups) {
  for (auto& group : groups) {
    if (group.selected_i) return &group;
  }
  return nullptr;
}

// Clamps before the cast, because converting a double outside the target's range is undefined.
// Fractions are cut off: 300 gives 255, -5 gives 0 and 127.9 gives 127.
std::uint8_t colourByte(double component) {
  return static_cast<std::uint8_t>(std::max(0.0, std::min(255.0, component)));
}

}  // namespace

PlotSignalGroups::PlotSignalGroups(SVGPlotBase& plot, SessionContext* context)
    : plot_i(plot),
      context_i(context),
      needGroupsUpdate_i(std::make_shared<LocalParameterInt>(context, 0)),
      selectedSignal_i(std::make_shared<LocalParameterString>(context, "")) {}

void PlotSignalGroups::bind(const std::string& plotRoot) {
  plot_i.subscribe(needGroupsUpdate_i, plotRoot + "/needgroupsupdate",
                   plot_i.ownCallback([this](const std::string& path) { onNeedGroupsUpdate(path); }));
  // Has no callback: the selected signal is only read when needed, whereas a write to the path
  // above starts updateGroups().
  plot_i.subscribe(selectedSignal_i, plotRoot + "/selectedsignal");
}

void PlotSignalGroups::onNeedGroupsUpdate(const std::string&) {
  if (needGroupsUpdate_i->get() != 0) updateGroups();
}

// Null both before the first group list exists and when no group is selected.
const SignalGroup* PlotSignalGroups::selected() const { return groups_i ? selectedIn(*groups_i) : nullptr; }

// Never 0, since groupWaves() and loadSettings() divide by it to get a colour index.
std::size_t PlotSignalGroups::colourCount() const {
  const auto* colours = themeColours(context_i->config_i, 0);
  return colours == nullptr || colours->empty() ? 1 : colours->size();
}

// The renderer receives this very list object, so later code may change its contents but must not
// put another list in its place.
void PlotSignalGroups::ensureGroupList() {
  if (groups_i) return;
  groups_i = std::make_shared<SignalGroupList>();
  plot_i.pngRenderer_i->setSignalGroups(groups_i);
}

SignalGroup* PlotSignalGroups::groupOf(const PathSignalPair& pair) {
  if (!groups_i) return nullptr;
  for (auto& group : *groups_i) {
    if (group.signals_i.count(pair) > 0) return &group;
  }
  return nullptr;
}

// Adds the waves to the trace group in painting order. SVG paints later elements over earlier
// ones, so the selected group comes last and, within it, the selected signal's wave last of all.
void PlotSignalGroups::layWaves() {
  if (!groups_i) return;
  const PathSignalPair selectedPair(selectedSignal_i->get());
  SignalGroup* chosen = selectedIn(*groups_i);
  const auto handle = [this](SignalGroup& group, const std::shared_ptr<SVGWaveBase>& wave) {
    if (wave->attached()) {
      plot_i.traceGroup_i->addChildRegistered(wave, {wave->nodePath()});
      plot_i.onWaveShown(wave->pair());
      // Overwritten by each attached wave in turn, so the group ends with the id of the one laid
      // last; for the selected group that is the selected signal's wave if it is attached.
      group.activeWaveId_i = wave->id();
    } else {
      wave->SubscriberBase::deactivateSubscriptions();
      plot_i.onWaveHidden(wave->pair());
    }
  };
  const auto visit = [&](SignalGroup& group, bool isSelected) {
    std::shared_ptr<SVGWaveBase> last;
    for (const auto& wave : plot_i.waves_i) {
      if (group.signals_i.count(wave->pair()) == 0) continue;
      if (wave->pair() == selectedPair) {
        // Held back until the rest of the group is laid.
        if (isSelected) last = wave;
        continue;
      }
      handle(group, wave);
    }
    if (last) handle(group, last);
  };
  for (auto& group : *groups_i) {
    if (&group != chosen) visit(group, false);
  }
  if (chosen != nullptr) visit(*chosen, true);
}

// Brings the groups in line with the plot's waves. The first call builds the list and counts as a
// change; later calls stop early if neither pruning nor grouping altered anything.
void PlotSignalGroups::updateGroups() {
  bool changed = true;
  if (groups_i) {
    changed = pruneGroups();
  } else {
    ensureGroupList();
  }
  std::string newActive;
  if (groupWaves(newActive)) changed = true;
  if (!changed) return;
  // A newly placed active wave takes the selection; otherwise the present one is kept as far as
  // possible.
  selectSignal(newActive.empty() ? selectionWithoutNewWave() : newActive);
  // selectSignal() can return early without colouring, so the colours are applied here in any
  // case.
  applySelectedGroup();
  plot_i.onGroupsChanged();
}

bool PlotSignalGroups::pruneGroups() {
  bool changed = false;
  for (auto it = groups_i->begin(); it != groups_i->end();) {
    SignalGroup& group = *it;
    if (dropMembersWithoutWave(group, plot_i.waveList_i)) changed = true;
    // Only groups named by a "group" property are persistent and survive without members.
    if (group.signals_i.empty() && !group.persistent_i) {
      it = groups_i->erase(it);
      changed = true;
      continue;
    }
    if (renameAfterUnitChange(*groups_i, group)) changed = true;
    ++it;
  }
  return changed;
}

// Places each wave that has no fitting group. newActive ends as the last active signal placed, or
// stays empty if there was none.
bool PlotSignalGroups::groupWaves(std::string& newActive) {
  bool changed = false;
  const std::size_t colours = colourCount();
  PathSignalList_t& waveList = plot_i.waveList_i;
  const auto& waves = plot_i.waves_i;
  // waveList_i and waves_i are parallel, entry i describing wave i; the double bound covers lists
  // of different length.
  for (std::size_t i = 0; i < waveList.size() && i < waves.size(); ++i) {
    PathSignalPair& entry = waveList[i];
    const SVGWaveBase& wave = *waves[i];
    // Colours repeat when they run out: with 3 of them, wave 4 gets index 1.
    entry.colorIndex = i % colours;
    entry.label = getSignalLabel(wave.getPropertyManager(), entry);
    const std::string unit = wave.limit().unit();
    // Not a pure test: when the unit no longer matches, the entry has already left its old group,
    // so the insertion below moves it rather than duplicating it.
    if (staysInItsGroup(entry, unit)) continue;
    SignalGroup& target = groupForWave(wave, entry, unit);
    target.signals_i.insert(entry);
    if (entry.active) {
      target.hasActive_i = true;
      target.pngState_i.reset();
      newActive = entry.toString();
    }
    changed = true;
  }
  return changed;
}

bool PlotSignalGroups::staysInItsGroup(const PathSignalPair& entry, const std::string& unit) {
  SignalGroup* owner = groupOf(entry);
  if (owner == nullptr) return false;
  // Taken out and put back: the member then holds the entry's new colour
  // and label.
  owner->signals_i.erase(entry);
  // On a mismatch the member stays out and false is returned, just as for an entry that had no
  // group; the caller then finds it a place.
  const bool stays = owner->limit_i.unit() == unit;
  if (stays) owner->signals_i.insert(entry);
  // Needed in both cases: the member put back may have a new active flag, and one taken out may
  // have been the last active member.
  recomputeActive(*owner);
  owner->pngState_i.reset();
  return stays;
}

// Finds the group for a wave or creates it. Name and unit must both match, so waves with the same
// label but different units never share a range.
SignalGroup& PlotSignalGroups::groupForWave(const SVGWaveBase& wave, const PathSignalPair& entry,
                                            const std::string& unit) {
  const std::string groupProperty = wave.getPropertyManager().getPropertyString(entry.toString(), "group", "");
  const bool hasProperty = !groupProperty.empty();
  // A quantity without a unit (one divided by its reference) is named alone,
  // never with an empty "()".
  const std::string label = hasProperty ? groupProperty : wave.limit().label();
  const std::string name = unit.empty() ? label : label + " (" + unit + ")";
  std::string tried = name;
  SignalGroup* target = findByName(*groups_i, tried);
  // Ends at a free name or at a group of the right unit. If "Level (V)" exists with another type,
  // "Level (V) [1]" is tried next, and tried then holds the name for a new group.
  for (int k = 1; target != nullptr && target->type_i != unit; ++k) {
    tried = name + " [" + std::to_string(k) + "]";
    target = findByName(*groups_i, tried);
  }
  if (target != nullptr) return *target;
  SignalGroup& created = groups_i->emplace_back();
  created.type_i = unit;
  created.name_i = tried;
  created.persistent_i = hasProperty;
  // Seeds the range and the unit that staysInItsGroup() will compare on the next pass.
  created.limit_i.updateFrom(wave.limit());
  return created;
}

// Picks by falling preference: the selected signal if still active, the selected group if it has
// an active member, the first other active group, then simply the first group. The result is a
// signal or a group name, both of which selectSignal() accepts; it is empty only without groups.
std::string PlotSignalGroups::selectionWithoutNewWave() const {
  std::string selection;
  std::string fallback;
  const PathSignalPair wanted(selectedSignal_i->get());
  for (const auto& group : *groups_i) {
    if (!group.hasActive_i) continue;
    const auto member = group.signals_i.find(wanted);
    if (member != group.signals_i.end() && member->active) {
      selection = selectedSignal_i->get();
      // Stops at once, as the selected signal outranks a group name noted earlier in the loop.
      break;
    }
    if (group.selected_i) {
      selection = group.name_i;
    } else if (fallback.empty()) {
      fallback = group.name_i;
    }
  }
  if (selection.empty()) selection = fallback;
  if (selection.empty() && !groups_i->empty()) selection = groups_i->front().name_i;
  return selection;
}

// Accepts a group name or a signal, trying the name first. Text that matches neither changes
// nothing.
void PlotSignalGroups::selectSignal(const std::string& text) {
  if (!groups_i) return;
  SignalGroup* chosen = findByName(*groups_i, text);
  std::string selectedText;
  if (chosen == nullptr) {
    chosen = groupOf(PathSignalPair(text));
    if (chosen == nullptr) return;
    selectedText = text;
  }
  const bool anyActive = std::any_of(groups_i->begin(), groups_i->end(),
                                     [](const SignalGroup& group) { return group.hasActive_i; });
  // A group without active signals can be selected only while no group has any.
  if (!chosen->hasActive_i && anyActive) return;
  // Clearing the old flag first keeps at most one group selected, which selectedIn() relies on by
  // returning the first hit.
  if (SignalGroup* previous = selectedIn(*groups_i)) previous->selected_i = false;
  chosen->selected_i = true;
  selectedGroup_i = chosen->name_i;
  // Selection by group name stands for the group's first active member; with none active the
  // selected signal becomes empty.
  if (selectedText.empty()) {
    for (const auto& member : chosen->signals_i) {
      if (member.active) {
        selectedText = member.toString();
        break;
      }
    }
  }
  selectedSignal_i->setIfChanged(selectedText);
  plot_i.rebuildWaves();

  impl::EventHandlerPan& pan = plot_i.plotPanHandler_i;
  // Handlers of all groups and waves are removed before those of the chosen group are added, so
  // panning cannot act on a group selected earlier.
  for (auto& group : *groups_i) {
    if (group.id_i.empty()) continue;
    pan.removePanHandler(group.id_i);
    pan.removePanHandler(group.id_i + "c0");
    pan.removePanHandler(group.id_i + "c1");
  }
  for (const auto& wave : plot_i.waves_i) {
    for (const auto& id : wave->panIds()) pan.removePanHandler(id);
  }
  const std::int32_t groupAxis = plot_i.groupAxis_i;
  if (groupAxis == 0 || groupAxis == 1) {
    Limit& limit = groupAxis == 0 ? plot_i.yLimit_i : plot_i.xLimit_i;
    // The plot's axis takes over the group's range, and the selectors below must then show that
    // group's mapping and scaling instead of the previous one's.
    limit.updateFrom(chosen->limit_i);
    plot_i.parameter(groupAxis == 0 ? SVGPlotBase::kMappingY : SVGPlotBase::kMappingX)->setIfChanged(limit.mapping());
    plot_i.parameter(groupAxis == 0 ? SVGPlotBase::kScalingY : SVGPlotBase::kScalingX)->setIfChanged(limit.scaling());
  }
  for (const auto& wave : plot_i.waves_i) {
    if (chosen->signals_i.count(wave->pair()) == 0) continue;
    for (const auto& id : wave->panIds()) pan.addPanHandler(id);
  }
  const std::string groupId = chosen->getGroupId(plot_i.id_i);
  pan.addPanHandler(groupId);
  pan.addPanHandler(groupId + "c0");
  pan.addPanHandler(groupId + "c1");
  applySelectedGroup();
  plot_i.invalidate();
}

// Switches one wave on or off and moves the selection if needed. Activating a wave outside the
// selected group selects its group; a selected group with nothing active passes the selection on.
void PlotSignalGroups::setWaveActive(const std::string& pathSignal, bool active) {
  const PathSignalPair pair(pathSignal);
  PathSignalList_t& waveList = plot_i.waveList_i;
  // Matches only an entry whose flag differs, so repeating a state does not rebuild the waves.
  const auto entry = std::find_if(waveList.begin(), waveList.end(),
                                  [&](const PathSignalPair& e) { return e == pair && e.active != active; });
  if (entry != waveList.end()) {
    entry->active = active;
    plot_i.rebuildWaves();
  }
  if (!groups_i) return;
  auto group = std::find_if(groups_i->begin(), groups_i->end(),
                            [&](const SignalGroup& g) { return g.signals_i.count(pair) > 0; });
  if (group == groups_i->end()) return;
  if (group->hasActive_i) {
    if (active && !group->selected_i) selectSignal(group->name_i);
    return;
  }
  if (!group->selected_i) return;
  auto next = group;
  // Walks the list as a ring, starting after the group and ending when it comes round again. From
  // the last of three groups it tries the first, then the second; if neither is active, the
  // selection stays.
  for (;;) {
    if (++next == groups_i->end()) next = groups_i->begin();
    if (next == group) return;
    if (next->hasActive_i) {
      selectSignal(next->name_i);
      return;
    }
  }
}

// Colours go by position in waves_i and wrap at the palette size, independent of the group.
// Members of the selected group get 0.8 as the last value, others 0.5; without a selection every
// wave gets 0.8.
void PlotSignalGroups::applySelectedGroup() {
  const SignalGroup* chosen = selected();
  const std::int32_t theme = plot_i.figureExport_i ? context_i->display_i.printTheme : context_i->display_i.theme;
  const auto* colours = themeColours(context_i->config_i, theme);
  if (colours == nullptr || colours->empty()) return;
  const auto& waves = plot_i.waves_i;
  for (std::size_t i = 0; i < waves.size(); ++i) {
    const ThemeColor& colour = (*colours)[i % colours->size()];
    const bool prominent = chosen == nullptr || chosen->signals_i.count(waves[i]->pair()) > 0;
    waves[i]->setColor(colourByte(colour.red), colourByte(colour.green), colourByte(colour.blue),
                       prominent ? 0.8 : 0.5);
  }
}

// Uses the same theme, palette and wrapping as applySelectedGroup(), so the text matches the wave
// at that index. A colour of 255, 128, 0 gives "#ff8000"; without a palette the text is black.
std::string PlotSignalGroups::waveColourText(std::size_t index) const {
  const std::int32_t theme = plot_i.figureExport_i ? context_i->display_i.printTheme : context_i->display_i.theme;
  const auto* colours = themeColours(context_i->config_i, theme);
  if (colours == nullptr || colours->empty()) return "#000000";
  const ThemeColor& colour = (*colours)[index % colours->size()];
  // Exactly fits the hash sign, six digits and the terminator; colourByte() keeps each component
  // to two digits.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colourByte(colour.red), colourByte(colour.green),
                colourByte(colour.blue));
  return text;
}

// Merges the extents of each group's attached waves into the group's range, then passes the result
// on. Groups in which no wave reports a changed extent are skipped.
void PlotSignalGroups::updateRanges() {
  const std::int32_t groupAxis = plot_i.groupAxis_i;
  if (!groups_i || (groupAxis != 0 && groupAxis != 1)) return;
  Limit& groupLimit = groupAxis == 0 ? plot_i.yLimit_i : plot_i.xLimit_i;
  const auto& waves = plot_i.waves_i;
  for (auto& group : *groups_i) {
    MinMax<double> data;
    MinMax<std::int64_t> screen;
    bool changed = false;
    for (const auto& wave : waves) {
      if (!wave->attached() || group.signals_i.count(wave->pair()) == 0) continue;
      const auto& extent = groupAxis == 0 ? wave->visibleRange() : wave->dataRange();
      // A wave without valid data must not widen the merged range.
      if (extent.valid()) data.update(extent.min(), extent.max());
      if (wave->pixelRange().valid()) screen.update(wave->pixelRange().min(), wave->pixelRange().max());
      changed = changed || wave->extentChanged();
    }
    if (!changed) continue;
    const bool rangeChanged = group.limit_i.updateMinMax(data);
    // The selected group's range goes to the plot's limit. The other groups have no axis showing
    // them, so their waves are told directly, and with SCALING_FOLLOW even when the range stayed
    // the same.
    if (group.selected_i) {
      groupLimit.updateMinMax(data);
      groupLimit.setDataScreenExtent(screen);
    } else if (rangeChanged || group.limit_i.scaling() == SCALING_FOLLOW) {
      for (const auto& wave : waves) {
        if (group.signals_i.count(wave->pair()) == 0) continue;
        if (groupAxis == 0) {
          wave->onVLimitChanged(group.limit_i, true);
        } else {
          wave->onHLimitChanged(group.limit_i, true);
        }
        wave->updateTransform();
      }
    }
  }
}

void PlotSignalGroups::followRange(const Limit& limit, bool horizontal) {
  if (!groups_i) return;
  const std::int32_t groupAxis = plot_i.groupAxis_i;
  // The changed limit lies on the axis the groups own: only the selected group takes its scope,
  // while the others take just the screen part and keep their own ranges.
  if (groupAxis == (horizontal ? 1 : 0)) {
    for (auto& group : *groups_i) {
      if (group.selected_i) {
        group.limit_i.updateScopeFrom(limit);
      } else {
        group.limit_i.updateScreenFrom(limit);
      }
    }
  }
  const SignalGroup* chosen = selected();
  // The axis the groups must own for the changed one to be common to all. With groups on y (0), a
  // horizontal change applies in whole to every wave, a vertical one only to waves of the selected
  // group.
  const std::int32_t wholeAxis = horizontal ? 0 : 1;
  for (const auto& wave : plot_i.waves_i) {
    const bool whole = groupAxis == wholeAxis || (chosen != nullptr && chosen->signals_i.count(wave->pair()) > 0);
    if (horizontal) {
      wave->onHLimitChanged(limit, whole);
    } else {
      wave->onVLimitChanged(limit, whole);
    }
    wave->updateTransform();
  }
}

// The horizontal limit goes first, the vertical second; on the axis the groups own, the group's
// limit replaces the plot's. Null when the pair is in no group.
std::shared_ptr<PNGCanvas> PlotSignalGroups::getPNGRenderer(const PathSignalPair& pair) {
  SignalGroup* group = groupOf(pair);
  if (group == nullptr) return nullptr;
  plot_i.pngRenderer_i->resetWritten();
  if (plot_i.groupAxis_i == 1) return group->getPNGCanvas(&group->limit_i, &plot_i.yLimit_i);
  if (plot_i.groupAxis_i == 0) return group->getPNGCanvas(&plot_i.xLimit_i, &group->limit_i);
  return group->getPNGCanvas(&plot_i.xLimit_i, &plot_i.yLimit_i);
}

void PlotSignalGroups::updateGroupLimit(const Limit& limit, const PathSignalPair& pair) {
  SignalGroup* group = groupOf(pair);
  if (group == nullptr) return;
  if (group->limit_i.unit() != limit.unit()) {
    // Only the first change is noted: if the unit goes from V to A to W before the groups are
    // updated, previousUnit_i stays V, the unit the name still contains.
    if (!group->unitChanged_i) {
      group->unitChanged_i = true;
      group->previousUnit_i = group->limit_i.unit();
    }
    // Defers the regrouping to onNeedGroupsUpdate() instead of changing the group list here.
    needGroupsUpdate_i->set(1);
  }
  // Must follow the unit comparison, which needs the group's old limit.
  group->limit_i.updateFrom(limit);
  if (!group->selected_i) return;
  if (plot_i.groupAxis_i == 1) plot_i.xLimit_i.updateFrom(limit);
  if (plot_i.groupAxis_i == 0) plot_i.yLimit_i.updateFrom(limit);
}

// ---- Settings

std::string PlotSignalGroups::settingsTab() const {
  // Saving and loading both use this id, so it has to be the same at both times for a group's
  // settings to match.
  return plot_i.figure_i != nullptr ? plot_i.figure_i->figureId() : plot_i.eventHandler_i;
}

// Without a group list no "groups" node is written, and loadSettings() then restores nothing, not
// even the selected group.
void PlotSignalGroups::saveSettings(ptree& tree) const {
  if (groups_i) {
    ptree& groups = tree.add_child("groups", ptree());
    const std::string serial = context_i->device_i.deviceSerial();
    const std::string tab = settingsTab();
    for (const auto& group : *groups_i) group.saveSettings(groups.add_child("group", ptree()), serial, tab);
  }
  tree.put("selectedGroup", selectedGroup_i);
}

void PlotSignalGroups::loadSettings(const ptree& tree, int version) {
  // A plot saved before it had groups wrote none: then there is nothing to
  // restore, and the waves and groups it shows now stay.
  const auto savedGroups = tree.get_child_optional("groups");
  if (!savedGroups) return;

  // Everything that can fail is read before the plot's lists change.
  std::vector<std::string> nodes;
  context_i->connection_i.listNodes("/", 7, nodes);
  for (auto& node : nodes) boost::to_lower(node);
  const std::string serial = context_i->device_i.deviceSerial();
  const std::string tab = settingsTab();
  const std::size_t colours = colourCount();
  SignalGroupList loaded;
  PathSignalList_t list;
  for (const auto& child : *savedGroups) {
    SignalGroup group;
    // Gives each group the plot's current range as a starting point before its saved settings are
    // read over it.
    group.limit_i.updateFrom(plot_i.groupAxis_i == 1 ? plot_i.xLimit_i : plot_i.yLimit_i);
    group.loadSettings(child.second, version, serial, tab, nodes);
    SignalGroup::Members members;
    // Members are copied because elements of a set cannot be changed in place. The colour index
    // runs on across groups: with 3 colours, two groups of two signals get 0, 1 and 2, 0.
    for (PathSignalPair member : group.signals_i) {
      member.colorIndex = list.size() % colours;
      members.insert(member);
      list.push_back(member);
    }
    group.signals_i.swap(members);
    recomputeActive(group);
    group.pngState_i.reset();
    loaded.push_back(std::move(group));
  }
  // The group list object stays: the raster renderer shares it.
  ensureGroupList();
  groups_i->swap(loaded);
  plot_i.waveList_i.swap(list);
  // The limits below come from the waves, so the waves of the new list must exist first.
  plot_i.rebuildWaves();
  for (auto& group : *groups_i) {
    for (const auto& wave : plot_i.waves_i) {
      if (group.signals_i.count(wave->pair()) == 0) continue;
      group.limit_i.updateFrom(wave->limit());
      // The first wave found in the group sets its range; further members are not consulted.
      break;
    }
  }
  // A tree without a selected group falls back to the name selected so far, which has no effect if
  // no loaded group or signal matches it.
  selectSignal(tree.get_optional<std::string>("selectedGroup").value_or(selectedGroup_i));
  plot_i.onGroupsChanged();
}

}  // namespace impl
}  // namespace norvex
