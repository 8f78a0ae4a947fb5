/*
 * Keeps the list of a module's past results in step with the module and the page. New waves found
 * in the module's history become entries, newest first, whose names and colours are written back
 * to the module; commands from the page change entries and take the same way back. Edits collect
 * in queues of added, changed and deleted rows, which write() sends and empties. Both binary
 * searches rely on the entries staying in descending order of wave id and of entry id.
 * subscribeModule() has to be called before the list shows anything.
 */
#include "HTMLHistoryList.hpp"

#include "DAQNode.hpp"
#include "DAQSamples.hpp"
#include "Escape.hpp"
#include "ModuleAccessor.hpp"
#include "PathSubscription.hpp"
#include "PropertyTreeJson.hpp"
#include "SessionContext.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <iomanip>
#include <locale>
#include <sstream>

namespace norvex {
namespace detail {

namespace {

std::string timeOfDayText() {
  std::ostringstream out;
  // The locale takes ownership of the facet and deletes it, so there is no matching delete here.
  out.imbue(std::locale(out.getloc(), new boost::posix_time::time_facet("%H:%M:%S.%f")));
  out << boost::posix_time::microsec_clock::local_time();
  const std::string text = out.str();
  // The fraction has six digits; cutting two leaves tenths of a millisecond, so 12:34:56.789012
  // becomes 12:34:56.7890.
  return text.size() > 2 ? text.substr(0, text.size() - 2) : text;
}

void lostProperty(std::uint64_t waveId, bool asError) {
  if (asError) {
    VQLOG(error) << "Wave property with id = " << waveId << " not found in module accessor lookup";
  } else {
    VQLOG(debug) << "Wave property with id = " << waveId << " not found in module accessor lookup";
  }
}

}  // namespace

HTMLHistoryList::Option::Option(std::uint64_t waveId, const std::string& entryId, std::uint32_t nameNumber)
    : id(entryId), waveId(waveId), name((boost::format("%03d %s") % nameNumber % timeOfDayText()).str()) {}

HTMLHistoryList::HTMLHistoryList(const std::string& id, const std::string& typeName, const std::string& parentId,
                                 SessionContext* context)
    : HTMLObjectBase(id, typeName, parentId, context),
      updateProxy_i(std::make_shared<LocalCallbackProxy>(context)),
      lengthParam_i(std::make_shared<LocalParameterInt>(context, kMaxHistoryLength)),
      changeProxy_i(std::make_shared<LocalCallbackProxy>(context)),
      clearProxy_i(std::make_shared<LocalCallbackProxy>(context)) {
  // Overrides the type name passed to the constructor, whatever the page gave.
  typeName_i = "string";
}

void HTMLHistoryList::subscribeModule(const std::shared_ptr<ModuleAccessorBase>& module, const std::string& historyPath,
                                      const std::string& listPath, const std::string& clearPath,
                                      const std::string& lengthPath) {
  // The module and its path are stored before subscribing, so a handler that runs from then on
  // finds both.
  module_i = module;
  historyPath_i = historyPath;
  subscribe(updateProxy_i, historyPath, &HTMLHistoryList::onUpdateHistory);
  subscribe(changeProxy_i, listPath, &HTMLHistoryList::onChangeHistory);
  subscribe(clearProxy_i, clearPath, &HTMLHistoryList::onClearHistory);
  subscribe(lengthParam_i, lengthPath, &HTMLHistoryList::onChangeHistoryLength);
}

void HTMLHistoryList::addPlot(const std::shared_ptr<HTMLObjectBase>& plot) { plots_i.push_back(plot); }

HTMLHistoryList::OptionPtr HTMLHistoryList::selectedEntry() const {
  // Entries are walked newest first, so with several rows selected the newest one is returned.
  for (const OptionPtr& entry : entries_i) {
    if (entry->selected) return entry;
  }
  return nullptr;
}

void HTMLHistoryList::clearHistory() { onClearHistory(std::string()); }

// ---- Names, ids and colours

std::uint32_t HTMLHistoryList::nextNameNumber() {
  // Name numbers run from 0 to 999 and then start again, which keeps them at three digits. They
  // may repeat, so rows are told apart by entry id.
  if (nameCounter_i > 999) nameCounter_i = 0;
  return nameCounter_i++;
}

std::string HTMLHistoryList::nextEntryId() {
  // The zero padding makes text order equal to numeric order: "-000009" sorts before "-000010".
  // findById() and the activateRow command search by text and depend on this, which holds while
  // the counter has at most six digits. Clearing the history does not reset this counter, so ids
  // of deleted rows are not reused.
  return (boost::format("%s-%06u") % eventHandler_i % entryCounter_i++).str();
}

std::string HTMLHistoryList::colorText(std::uint32_t color) {
  // The top byte is masked off, so 0xFF0000FF gives "#0000FF".
  return (boost::format("#%06X") % (color & 0xFFFFFFu)).str();
}

std::uint32_t HTMLHistoryList::parseColor(const std::string& text) {
  std::string hex = text;
  const std::size_t hash = hex.find('#');
  // The hex extraction below understands a 0x prefix but not '#'. "#FF8000" ends as 0xFFFF8000;
  // text that cannot be read ends as 0xFF000000, since the top byte is set in every case.
  if (hash != std::string::npos) hex.replace(hash, 1, "0x");
  boost::algorithm::to_lower(hex);
  std::istringstream in(hex);
  std::uint32_t value = 0;
  in >> std::hex >> value;
  if (in.fail()) value = 0;
  return value | 0xFF000000u;
}

// ---- Lookups

vqData<vqWaveProperty>* HTMLHistoryList::historyNode() const {
  if (!module_i) return nullptr;
  DAQNodeTree& results = module_i->results();
  const auto found = results.find("/history");
  if (found == results.end() || !found->second) return nullptr;
  return dynamic_cast<vqData<vqWaveProperty>*>(found->second.get());
}

vqWaveProperty* HTMLHistoryList::findWaveProperty(std::uint64_t waveId) const {
  // A chunk is known by the id of its last sample. The search starts at the newest chunk, and the
  // pointer returned leads into the module's own results, so writing through it changes them; it
  // must not be kept once the chunks may have changed.
  if (vqData<vqWaveProperty>* history = historyNode()) {
    auto& chunks = history->chunks();
    for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk) {
      auto& samples = (*chunk)->samples;
      if (!samples.empty() && samples.back().id == waveId) return &samples.back();
    }
  }
  return nullptr;
}

HTMLHistoryList::Queue::iterator HTMLHistoryList::findByWaveId(std::uint64_t waveId) {
  // The entries descend by wave id, so the comparison is reversed: the bound is the first entry
  // whose id is not greater than the one sought. An id that is absent gives end().
  const auto found = std::lower_bound(entries_i.begin(), entries_i.end(), waveId,
                                      [](const OptionPtr& entry, std::uint64_t key) { return entry->waveId > key; });
  return found != entries_i.end() && (*found)->waveId == waveId ? found : entries_i.end();
}

HTMLHistoryList::Queue::iterator HTMLHistoryList::findById(const std::string& id) {
  // Unlike findByWaveId(), this returns the bare lower bound, which may be a different entry.
  // Callers have to check for end() and compare the id before using it.
  return std::lower_bound(entries_i.begin(), entries_i.end(), id,
                          [](const OptionPtr& entry, const std::string& key) { return entry->id > key; });
}

// ---- Properties back to the module, which wants the newest id first

void HTMLHistoryList::sendProperties(const std::vector<vqWaveProperty>& properties) {
  std::vector<vqWaveProperty> ordered = properties;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const vqWaveProperty& a, const vqWaveProperty& b) { return a.id > b.id; });
  // No null check is needed: the callers get here after finding the history node or a property in
  // it, which requires a module.
  module_i->setWaveProperties(historyPath_i, ordered);
}

// Changes each property in place in the module's results, then sends copies of the changed ones
// together. An entry whose wave is gone is logged and skipped, and the rest still go out.
void HTMLHistoryList::applyToProperties(const Queue& queue, void (*apply)(const Option&, vqWaveProperty&)) {
  if (historyNode() == nullptr) return;
  std::vector<vqWaveProperty> outgoing;
  for (const OptionPtr& entry : queue) {
    vqWaveProperty* property = findWaveProperty(entry->waveId);
    if (property == nullptr) {
      lostProperty(entry->waveId, true);
      continue;
    }
    apply(*entry, *property);
    outgoing.push_back(*property);
  }
  sendProperties(outgoing);
}

void HTMLHistoryList::applyActive(const Queue& queue) {
  applyToProperties(queue, [](const Option& entry, vqWaveProperty& property) {
    // Bit 0 of the status says whether the wave is shown; the other bits are kept.
    property.status = entry.active ? (property.status | 1u) : (property.status & ~1u);
  });
}

void HTMLHistoryList::applyColors(const Queue& queue) {
  applyToProperties(queue, [](const Option& entry, vqWaveProperty& property) { property.color = entry.color; });
}

void HTMLHistoryList::applyName(const Option& entry) {
  vqWaveProperty* property = findWaveProperty(entry.waveId);
  if (property == nullptr) return lostProperty(entry.waveId, false);
  property->name = entry.name;
  sendProperties({*property});
}

// Changes the property in place but does not send it: onUpdateHistory() puts the returned property
// into its own batch.
vqWaveProperty* HTMLHistoryList::applyEntryColor(const Option& entry) {
  vqWaveProperty* property = findWaveProperty(entry.waveId);
  if (property == nullptr) {
    lostProperty(entry.waveId, false);
    return nullptr;
  }
  property->color = entry.color;
  return property;
}

// ---- Handlers

void HTMLHistoryList::onUpdateHistory(const std::string&) {
  vqData<vqWaveProperty>* history = historyNode();
  if (history == nullptr) return invalidate();
  // This shared pointer keeps the previously newest entry alive even if limitLength() below drops
  // it, so its colour can still be put right.
  const OptionPtr remembered = entries_i.empty() ? nullptr : entries_i.front();

  std::vector<vqWaveProperty*> collected;  // newest first while walking
  auto& chunks = history->chunks();
  for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk) {
    auto& samples = (*chunk)->samples;
    if (samples.empty()) {
      VQLOG(warning) << "Data chunk of 'history' is empty.";
      continue;
    }
    // Everything from the remembered wave backwards has been handled by an earlier update, so the
    // walk can stop here.
    if (remembered && samples.back().id == remembered->waveId) break;
    // After a clear there is no remembered entry to stop at, and the module may still hold the old
    // waves. Without this check they would all come back as new rows.
    if (std::binary_search(clearedIds_i.begin(), clearedIds_i.end(), samples.back().id)) continue;
    collected.push_back(&samples.back());
  }

  std::vector<vqWaveProperty> outgoing;
  // Walking the collection backwards takes the oldest new wave first, so numbers rise with age
  // order and push_front leaves the newest at the front.
  for (auto p = collected.rbegin(); p != collected.rend(); ++p) {
    vqWaveProperty& property = **p;
    if (findByWaveId(property.id) != entries_i.end()) continue;
    const std::string entryId = nextEntryId();
    auto entry = std::make_shared<Option>(property.id, entryId, nextNameNumber());
    entries_i.push_front(entry);
    entry->active = (property.status & 1u) != 0;
    added_i.push_front(entry);
    property.color = entry->color;
    property.name = entry->name;
    outgoing.push_back(property);
  }

  limitLength(false);

  // The former newest wave was drawn with colour 0 and now needs its row's colour. It goes to the
  // beginning because outgoing runs oldest first until the reversal. With wave 7 remembered and 8
  // and 9 new, the batch becomes 7, 8, 9, then 9 gets colour 0, and it is sent as 9, 8, 7.
  if (remembered && (entries_i.empty() || entries_i.front() != remembered)) {
    if (vqWaveProperty* property = applyEntryColor(*remembered)) outgoing.insert(outgoing.begin(), *property);
  }
  if (!entries_i.empty()) {
    // The newest result is drawn in the plots' own colour (0), its row
    // keeps the entry colour.
    Option& newest = *entries_i.front();
    newest.color = 0;
    if (!outgoing.empty()) {
      if (vqWaveProperty* property = applyEntryColor(newest)) outgoing.back() = *property;
    }
    newest.color = kHistoryEntryColor;
  }
  std::reverse(outgoing.begin(), outgoing.end());
  sendProperties(outgoing);
  invalidate();
}

bool HTMLHistoryList::limitLength(bool notify) {
  // A negative length, such as -1, turns into a huge unsigned number here, so nothing is dropped.
  const auto limit = static_cast<std::uint64_t>(historyLength_i);
  if (limit >= entries_i.size()) return false;
  const Queue dropped = dropOldest(entries_i.size() - static_cast<std::size_t>(limit));
  if (notify) {
    // Dropped entries are switched off in the module as well, as otherwise their waves would stay
    // shown without a row to hide them.
    for (const OptionPtr& entry : dropped) entry->active = false;
    applyActive(dropped);
    redrawPlots();
  }
  return true;
}

HTMLHistoryList::Queue HTMLHistoryList::dropOldest(std::size_t count) {
  // The oldest entries sit at the back. A count above the size is cut to the size and empties the
  // list.
  const auto first = entries_i.end() - static_cast<std::ptrdiff_t>(std::min(count, entries_i.size()));
  Queue dropped(first, entries_i.end());
  entries_i.erase(first, entries_i.end());
  // A row the page has is deleted at the next write; one it was never sent
  // is forgotten. A view the page does not show is not written while its
  // sweeps go on, and would otherwise queue two rows a sweep for hours.
  for (const OptionPtr& entry : dropped) {
    const auto unsent = std::find(added_i.begin(), added_i.end(), entry);
    if (unsent != added_i.end()) {
      added_i.erase(unsent);
    } else {
      deleted_i.push_back(entry);
    }
    // A dropped row must not stay queued as changed, or the page would be sent a replacement for a
    // row it is about to delete.
    changed_i.erase(std::remove(changed_i.begin(), changed_i.end(), entry), changed_i.end());
  }
  return dropped;
}

void HTMLHistoryList::onChangeHistoryLength(const std::string&) {
  const std::int64_t value = lengthParam_i->get();
  historyLength_i = value > kMaxHistoryLength ? kMaxHistoryLength
                                              : static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  if (limitLength(true)) invalidate();
}

void HTMLHistoryList::onClearHistory(const std::string&) {
  clearedIds_i.clear();
  if (vqData<vqWaveProperty>* history = historyNode()) {
    for (const auto& chunk : history->chunks()) {
      if (!chunk->samples.empty()) clearedIds_i.push_back(chunk->samples.back().id);
    }
  }
  // onUpdateHistory() looks these ids up with a binary search, which needs them sorted.
  std::sort(clearedIds_i.begin(), clearedIds_i.end());
  dropOldest(entries_i.size());
  nameCounter_i = 0;
  invalidate();
}

// The value at the path is a JSON object with an action, a value and a list of row ids, for
// example the action "changeName" with the new name as the value. An empty value is ignored;
// malformed JSON throws from read_json.
void HTMLHistoryList::onChangeHistory(const std::string& path) {
  const std::string value = context_i->paths_i.getString(path);
  if (value.empty()) return;
  boost::property_tree::ptree command;
  std::istringstream in(value);
  boost::property_tree::read_json(in, command);
  std::string action;
  std::string argument;
  std::vector<std::string> rows;
  for (const auto& member : command) {
    if (member.first == "action") {
      action = member.second.data();
    } else if (member.first == "value") {
      argument = member.second.data();
    } else if (member.first == "rows") {
      for (const auto& row : member.second) rows.push_back(row.second.data());
    }
  }
  const auto listed = [&rows](const std::string& id) { return std::find(rows.begin(), rows.end(), id) != rows.end(); };

  if (action == "selectRow") {
    // lexical_cast to bool accepts "0" and "1"; a word such as "true" throws.
    const bool selected = boost::lexical_cast<bool>(argument);
    // Rows not listed get the opposite state, so selecting one row with "1" deselects all others.
    for (const OptionPtr& entry : entries_i) entry->selected = listed(entry->id) ? selected : !selected;
  } else if (action == "activateRow") {
    const bool active = boost::lexical_cast<bool>(argument);
    bool anyChanged = false;
    for (const OptionPtr& entry : entries_i) {
      // The rows come in the list's own order: descending ids.
      const bool inRows = std::binary_search(rows.begin(), rows.end(), entry->id, std::greater<std::string>());
      // Rows not listed are switched off whatever the value is, so "1" means that exactly the
      // listed rows are shown.
      const bool target = inRows ? active : false;
      if (entry->active == target) continue;
      entry->active = target;
      changed_i.push_back(entry);
      anyChanged = true;
    }
    // The queue may still hold rows from earlier commands that were not written yet; applying
    // their state again changes nothing.
    applyActive(changed_i);
    if (anyChanged) redrawPlots();
  } else if (action == "changeColor") {
    const std::uint32_t color = parseColor(argument);
    for (const std::string& id : rows) {
      const auto found = findById(id);
      // The search may land on a neighbouring row, hence the id comparison. A row that already has
      // the colour is not queued again.
      if (found == entries_i.end() || (*found)->id != id || (*found)->color == color) continue;
      (*found)->color = color;
      changed_i.push_back(*found);
    }
    applyColors(changed_i);
    redrawPlots();
  } else if (action == "changeName") {
    bool renamed = false;
    for (const std::string& id : rows) {
      const auto found = findById(id);
      if (found == entries_i.end() || (*found)->id != id || (*found)->name == argument) continue;
      (*found)->name = argument;
      changed_i.push_back(*found);
      applyName(**found);
      renamed = true;
    }
    // The rename callback is optional and runs once for a command, however many rows it renamed.
    if (renamed && renamed_i) renamed_i();
  }
  // The same row can be queued many times while the page is not being written. Past the maximum
  // length, one full listing is shorter than the queued replacements.
  if (changed_i.size() > static_cast<std::size_t>(kMaxHistoryLength)) fullRewrite_i = true;
  if (!changed_i.empty()) invalidate();
}

void HTMLHistoryList::redrawPlots() {
  for (const auto& plot : plots_i) {
    // The plots are held weakly, so one that has been destroyed is skipped.
    if (const auto shown = plot.lock()) shown->invalidate();
  }
}

// ---- Writing

void HTMLHistoryList::write(ResponseChunk& given, ResponseBuilder& builder) {
  if (paths_i.empty()) return;
  ResponseChunk& chunk = builder.createResponseChunk();
  // The given chunk is consulted just for its data counter; the output goes into a chunk of its
  // own. A counter other than 0 asks for the full listing, as does an overlong change queue.
  if (fullRewrite_i || given.dataCounter() != 0) {
    fullRewrite_i = false;
    writeAll(chunk);
    return;
  }
  // New rows go first: a row added and then renamed since the last write is in both queues, and
  // its replacement needs the row to exist on the page.
  writeEntries(chunk, added_i, "newhistoryoptions");
  added_i.clear();
  writeEntries(chunk, changed_i, "replacehistoryoptions");
  changed_i.clear();
  if (deleted_i.empty()) return;
  writeDataStart(chunk, id_i, "deletehistoryoptions");
  std::string ids;
  for (const OptionPtr& entry : deleted_i) {
    if (!ids.empty()) ids += ",";
    ids += jsonQuote(entry->id);
  }
  // The JSON sits inside an XML element, so it is escaped for XML on top of its own quoting.
  chunk << escapeXmlText("{\"deletedOptions\": [ " + ids + " ] }\n") << "</data>\n";
  deleted_i.clear();
}

void HTMLHistoryList::writeAll(std::ostream& out) {
  // The full listing replaces every row the page has.
  writeEntries(out, entries_i, "historyoptions");
  added_i.clear();
  changed_i.clear();
  deleted_i.clear();
}

void HTMLHistoryList::writeEntries(std::ostream& out, const Queue& queue, const std::string& type) const {
  if (queue.empty()) return;
  writeDataStart(out, id_i, type);
  out << "<html xmlns=\"" << kXhtmlNamespace << "\">\n";
  for (const OptionPtr& entry : queue) writeRow(out, *entry);
  out << "</html>\n</data>\n";
}

void HTMLHistoryList::writeRow(std::ostream& out, const Option& entry) const {
  // The ids of the row's controls are the row id plus a suffix: "tg" for the toggle, "sn" for the
  // name and "cp" for the colour.
  const std::string id = escapeXml(entry.id);
  const std::string color = colorText(entry.color);
  out << "<tr class=\"selectable hlist_row " << (entry.active ? "row-active" : "")
      << (entry.selected ? " ui-selected" : "") << "\" id=\"" << id << "\">\n";
  // Each control names itself for a screen reader; the colour field shows
  // the colour as a swatch, its text stays for the tooltip.
  out << "<td><a class=\"icon-toggle btn hlist_act\" tabindex=\"0\" role=\"switch\" aria-label=\"Shown\" "
         "aria-checked=\""
      << (entry.active ? "true" : "false") << "\" id=\"" << id << "tg\" data-vqchecked=\""
      << (entry.active ? "true" : "false") << "\"></a></td>\n";
  out << "<td><input class=\"hlist_signame histlist w100p\" type=\"text\" id=\"" << id << "sn\" value=\""
      << escapeXml(entry.name)
      << "\" aria-label=\"Name\" tabindex=\"-1\" data-vqclass=\"input_string\" readonly=\"readonly\" /></td>\n";
  out << "<td><input class=\"hlist_cpicker histlist hex\" id=\"" << id
      << "cp\" name=\"color\" type=\"text\" readonly=\"readonly\" tabindex=\"-1\" aria-label=\"Colour\" title=\""
      << color << "\" data-vqclass=\"input_string\" style=\"background-color:" << color << "\" value=\"" << color
      << "\" /></td>\n";
  out << "</tr>\n";
}

// ---- Settings

void HTMLHistoryList::saveSettings(boost::property_tree::ptree& tree) {
  HTMLObjectBase::saveSettings(tree);
  // This saves the length as it was entered, not the value that onChangeHistoryLength() cut to the
  // maximum.
  tree.put("historyLength", lengthParam_i->get());
}

void HTMLHistoryList::loadSettings(const boost::property_tree::ptree& tree, int format) {
  HTMLObjectBase::loadSettings(tree, format);
  // Settings without this key leave the current length in place.
  lengthParam_i->set(tree.get<std::int64_t>("historyLength", lengthParam_i->get()));
}

}  // namespace detail
}  // namespace norvex
