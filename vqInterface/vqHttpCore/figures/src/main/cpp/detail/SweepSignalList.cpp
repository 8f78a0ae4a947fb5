/*
 * Turns the sweeper's comma-joined signal selection into the wave lists of three plots: plot 0
 * draws each entry as selected, plots 1 and 2 draw the two halves of its signal pair. Adding and
 * deleting only rewrite the selection text; onChangeSignal reads it back, rebuilds the lists and
 * hands the reference to the waves. Selection entries carry no display suffix, while the names
 * given to the plots do, so code that crosses between the two must add or strip it. The handlers
 * index plots_i from 0 to 2 and need all three plots.
 */
#include "detail/SweepSignalList.hpp"

#include "VQLogger.hpp"
#include "detail/HTMLFigurePlotter.hpp"
#include "detail/HTMLSignalGrouping.hpp"

#include <boost/algorithm/string.hpp>
#include <boost/regex.hpp>

#include <set>
#include <utility>

namespace norvex {
namespace impl {
namespace {

// Leading and trailing commas still give empty tokens after compression, so the empty string is
// erased: ",b,a,,b" becomes {a, b}. The set also drops duplicates and sorts, which fixes the order
// of a selection joined from it.
std::set<std::string> entrySet(const std::string& text) {
  std::set<std::string> entries;
  if (!text.empty()) boost::split(entries, text, boost::is_any_of(","), boost::token_compress_on);
  entries.erase(std::string());
  return entries;
}

std::string joined(const std::string& path, const std::string& signal) {
  return PathSignalPair(path, signal).toString();
}

}  // namespace

SweepSignalList::SweepSignalList(SessionContext* context, const std::string& tabId, const std::string& modulePath,
                                 const std::vector<std::shared_ptr<SVGPlotSweep>>& plots,
                                 const std::shared_ptr<detail::HTMLHistoryList>& history, OwnDeviceEntry ownDeviceEntry,
                                 ListChanged listChanged)
    : context_i(context),
      tabId_i(tabId),
      modulePath_i(modulePath),
      plots_i(plots),
      history_i(history),
      ownDeviceEntry_i(std::move(ownDeviceEntry)),
      listChanged_i(std::move(listChanged)) {}

// The order is fixed as form, bandwidth normalization, reference: rms 1, normalize 1 and the
// reference enabled give "RmsBWNCal". Any other rms value than 1 or 2 adds no form word.
std::string SweepSignalList::signalSuffix() const {
  std::string suffix = rms_i->get() == 1 ? "Rms" : rms_i->get() == 2 ? "Pwr" : "";
  if (normalize_i->get() == 1) suffix += "BWN";
  if (enableref_i->get()) suffix += "Cal";
  return suffix;
}

// First is the signal for plot 1, second the one for plot 2. Either member of a pair gives the
// same result, so "Y" gives X and Y; a name without a partner fills both places.
std::pair<std::string, std::string> SweepSignalList::pairedSignals(const std::string& name) {
  if (name == "X" || name == "Y") return {"X", "Y"};
  if (name == "R" || name == "Theta") return {"R", "Theta"};
  if (name == "Freq") return {"Freq", "Theta"};
  if (name == "AuxIn1" || name == "AuxIn2") return {"AuxIn1", "AuxIn2"};
  return {name, name};
}

// Undoes signalSuffix, so "XPwrBWN" becomes "X". The pattern matches these words anywhere in the
// name, so a base signal name must not contain one of them.
std::string SweepSignalList::stripSignalSuffix(const std::string& name) {
  static const boost::regex words("Rms|Pwr|BWN|Cal");
  return boost::regex_replace(name, words, "");
}

void SweepSignalList::onChangeGroupSelect(const std::string&) {
  for (const auto& plot : plots_i) plot->selectSignal(groupselect_i->get());
}

void SweepSignalList::onChangeSignalToAdd(const std::string&) {
  updateChannelSelect(*context_i, tabId_i, signaltoadd_i->get(), channeltoadd_i->get(), "HTMLFigureSweep");
}

void SweepSignalList::onChangeSignalAdd(const std::string&) {
  if (signaltoadd_i->get().empty() || channeltoadd_i->get().empty() || !signaladd_i->get()) return;
  const std::string entry = boost::replace_all_copy(modulePath_i + signaltoadd_i->get(), "_channel_",
                                                    channeltoadd_i->get());
  std::set<std::string> entries = entrySet(signalselect_i->get());
  // An entry already in the selection ends here, before the parameter is touched.
  if (!entries.insert(entry).second) return;
  signalselect_i->setIfChanged(boost::join(entries, ","));
}

void SweepSignalList::onChangeSignalDelete(const std::string&) {
  std::set<std::string> entries = entrySet(signalselect_i->get());
  std::size_t erased = 0;
  for (const std::string& signal : detail::removedSignals(signaldelete_i->get())) {
    PathSignalPair pair(signal);
    // Plotted names have the suffix from onChangeSignal, the selection does not; without
    // stripping, "RRms" would never match the stored "R".
    pair.signal = stripSignalSuffix(pair.signal);
    erased += entries.erase(pair.toString());
  }
  if (erased == 0) return;
  signalselect_i->setIfChanged(boost::join(entries, ","));
}

void SweepSignalList::onChangeSignalActive(const std::string&) {
  std::vector<std::string> parts;
  boost::split(parts, signalactive_i->get(), boost::is_any_of(","));
  // Text without a comma gives a single part, so parts[1] must not be read.
  if (parts.size() < 2) return;
  const bool active = parts[1] == "true";
  const PathSignalPair pair(parts[0]);
  const auto [amplitude, phase] = pairedSignals(pair.signal);
  plots_i[0]->setWaveActive(parts[0], active);
  plots_i[1]->setWaveActive(joined(pair.path, amplitude), active);
  plots_i[2]->setWaveActive(joined(pair.path, phase), active);
}

void SweepSignalList::onChangeSignal(const std::string&) {
  const std::string selected = selectedsignal_i->get();
  // Read before setWaveList replaces the list. Plot 0 serves for the count because its list takes
  // exactly one pair per accepted entry.
  const std::size_t shownBefore = plots_i[0]->waveList().size();
  const std::string suffix = signalSuffix();
  PathSignalList_t lists[3];
  std::string newSelection;
  std::size_t entries = 0;
  for (const std::string& entry : entrySet(signalselect_i->get())) {
    const PathSignalPair pair(entry);
    // Only results of the session's own device, under this tab's module.
    if (pair.path.compare(0, modulePath_i.size(), modulePath_i) != 0 ||
        ownDeviceEntry_i(pair.path.substr(modulePath_i.size())).empty()) {
      // A skipped entry is neither drawn nor counted, but it stays in the selection text.
      continue;
    }
    ++entries;
    const auto [amplitude, phase] = pairedSignals(pair.signal);
    // With the suffix "Rms", an entry for X puts "XRms" into lists 0 and 1 and "YRms" into list 2.
    lists[0].emplace_back(pair.path, pair.signal + suffix);
    lists[1].emplace_back(pair.path, amplitude + suffix);
    lists[2].emplace_back(pair.path, phase + suffix);
    if (entry == selected) newSelection = entry;
  }
  for (std::size_t i = 0; i < 3; ++i) plots_i[i]->setWaveList(lists[i]);
  // A waveId of 0 stands for no reference, both when the switch is off and when no entry is held.
  // It is set after the lists are rebuilt so that newly made waves receive it too.
  const std::uint64_t reference = enableref_i->get() && referenceEntry_i ? referenceEntry_i->waveId : std::uint64_t(0);
  for (const auto& plot : plots_i) {
    for (const auto& wave : plot->waves()) {
      if (auto* sweep = dynamic_cast<SVGWaveSweep*>(wave.get())) sweep->setReference(reference);
    }
    plot->invalidate();
  }
  // The plot selection is renewed when the number of accepted entries is unchanged, as after a
  // change of suffix. If the selected signal was not among them, newSelection is empty and nothing
  // is selected.
  if (entries == shownBefore) selectSignalInPlots(newSelection);
  listChanged_i(entries > 0);
}

void SweepSignalList::selectSignalInPlots(const std::string& entry) {
  if (entry.empty()) return;
  const std::string suffix = signalSuffix();
  const PathSignalPair pair(entry);
  const auto [amplitude, phase] = pairedSignals(pair.signal);
  plots_i[0]->selectSignal(joined(pair.path, pair.signal + suffix));
  plots_i[1]->selectSignal(joined(pair.path, amplitude + suffix));
  plots_i[2]->selectSignal(joined(pair.path, phase + suffix));
}

// The power flag goes into every vertical range through a copy and updateFrom. The lists are
// rebuilt afterwards because the suffix depends on rms as well.
void SweepSignalList::onChangeRMS(const std::string& path) {
  const bool power = rms_i->get() == 2;
  for (const auto& plot : plots_i) {
    Limit copy = plot->yLimit();
    copy.setPower(power);
    plot->yLimit().updateFrom(copy);
  }
  onChangeSignal(path);
}

void SweepSignalList::onChangeReferenceWave(const std::string&) {
  // The entry must be stored before onChangeSignal runs, which takes the waveId from it. With no
  // history or no selected entry the name is cleared and the waves lose their reference.
  referenceEntry_i = history_i ? history_i->selectedEntry() : nullptr;
  refname_i->set(referenceEntry_i ? referenceEntry_i->name : std::string());
  onChangeSignal(std::string());
}

void SweepSignalList::onChangeEnableReferenceWave(const std::string&) { onChangeSignal(std::string()); }

// Waves refer to the reference by waveId, so a new name needs no rebuild of the lists.
void SweepSignalList::onReferenceRenamed() {
  if (referenceEntry_i) refname_i->setIfChanged(referenceEntry_i->name);
}

}  // namespace impl
}  // namespace norvex
