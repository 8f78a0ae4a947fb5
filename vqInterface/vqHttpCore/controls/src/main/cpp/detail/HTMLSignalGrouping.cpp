/*
 * Keeps a plot's signals in named groups and shows them as a tree that the browser edits through
 * text commands. action() checks a command's arguments, and the handlers then edit the shared
 * group list, write a bound path, or do both. Positions 0, 1 and 2 of the bound paths take the
 * selected signal, the removed signals and a changed active flag. The group list arrives through
 * setSignalGroups(); commands that edit it are refused before that. markTreeChanged() requests a
 * redraw, and write() then sends the whole tree as JSON.
 */
#include "detail/HTMLSignalGrouping.hpp"

#include "CmdParser.hpp"
#include "ElementMarkup.hpp"
#include "Escape.hpp"
#include "LogText.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "SessionContext.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <sstream>

namespace norvex {
namespace detail {

namespace {

const char* const kPrefix = "HTMLSignalGrouping: ";

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

// Splits a comma-separated list and drops empty pieces: "a,,b," gives "a" and "b", and an empty
// text gives an empty list.
std::vector<std::string> removedSignals(const std::string& value) {
  std::vector<std::string> signals;
  std::size_t start = 0;
  while (start <= value.size()) {
    // Without a further comma find() returns npos; clamped to the size, the rest of the text
    // becomes the last piece, and start then passes the size and ends the loop.
    const std::size_t stop = std::min(value.find(',', start), value.size());
    if (stop > start) signals.push_back(value.substr(start, stop - start));
    start = stop + 1;
  }
  return signals;
}

HTMLSignalGrouping::HTMLSignalGrouping(const std::string& id, const std::string& valueFormat,
                                       const std::string& eventHandler, SessionContext* context)
    : HTMLObjectBase(id, valueFormat, eventHandler, context) {}

HTMLSignalGrouping::~HTMLSignalGrouping() = default;

void HTMLSignalGrouping::init() {
  // The plot's name is this object's id without "signalgroups", plus "p0": the id "xsignalgroups"
  // leads to "/local/xp0/selectedsignal". An id without that word is kept whole.
  std::string plot = id_i;
  const std::size_t at = plot.find("signalgroups");
  if (at != std::string::npos) plot.erase(at, std::string("signalgroups").size());
  plot += "p0";
  selectedPath_i = Pather("plot", plot).str("/local/$plot$/selectedsignal");
  selectedSignal_i = std::make_shared<LocalParameterString>(context_i, "");
  subscribe<HTMLSignalGrouping>(selectedSignal_i, selectedPath_i, &HTMLSignalGrouping::onChangeSelectedSignal);
}

void HTMLSignalGrouping::readAttributes(boost::property_tree::ptree& element) {
  // write() addresses its data to this same id, so the two must change together.
  appendMarkup(element, "<div id=\"" + escapeXml(id_i + "grouptree") + "\" data-vqclass=\"grouptree\"/>");
}

// The paths given to the object keep their positions, which setBoundPath() relies on; the
// selection path goes last, and only if it is not among them already.
std::vector<std::string> HTMLSignalGrouping::boundPaths() const {
  std::vector<std::string> bound = paths_i;
  if (!selectedPath_i.empty() && std::find(bound.begin(), bound.end(), selectedPath_i) == bound.end()) {
    bound.push_back(selectedPath_i);
  }
  return bound;
}

// A position beyond the bound paths is ignored without a log entry, so a tree bound to fewer paths
// still accepts the commands.
void HTMLSignalGrouping::setBoundPath(std::size_t position, const std::string& value) {
  const std::vector<std::string> bound = boundPaths();
  if (position < bound.size()) context_i->paths_i.set(bound[position], value);
}

void HTMLSignalGrouping::markTreeChanged() {
  changed_i = true;
  invalidate();
}

void HTMLSignalGrouping::onChangeSelectedSignal(const std::string&) { markTreeChanged(); }

// The list is shared, not copied: edits made by commands are seen by every other holder of the
// pointer. A null pointer returns the tree to the state in which write() sends nothing.
void HTMLSignalGrouping::setSignalGroups(const std::shared_ptr<Groups>& groups) {
  groups_i = groups;
  markTreeChanged();
}

// Dereferences groups_i, so callers must have passed groupsFor() first. The first group of that
// name wins, which is why newGroup() and rename() refuse to create a second one.
SignalGroup* HTMLSignalGrouping::findGroup(const std::string& name) {
  for (auto& group : *groups_i) {
    if (group.getName() == name) return &group;
  }
  return nullptr;
}

void HTMLSignalGrouping::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  // An unchanged tree is left out only while the chunk's data counter is 0; any other counter
  // forces the full tree.
  if (!changed_i && chunk.dataCounter() == 0) return;
  // Cleared even when there are no groups yet; nothing is lost, as setSignalGroups() sets it
  // again.
  changed_i = false;
  if (!groups_i) return;
  const std::string selected = selectedSignal_i ? selectedSignal_i->get() : std::string();
  // Names and labels come from users and saved settings: JSON-quoted, and
  // the JSON goes into the reply as XML text. A title is what the page
  // shows, so a unit's references are its characters there; the path is
  // the name as the groups and the settings keep it, which the commands
  // name.
  std::ostringstream json;
  json << "{\"title\":\"root\",\"isFolder\":true,\"icon\":false,\"hideCheckbox\":true,\"children\":[\n";
  for (const SignalGroup& group : *groups_i) {
    const std::string type = jsonQuote(group.type_i);
    json << "  {\"title\":" << jsonQuote(renderReferences(group.getName()))
         << ",\"path\":" << jsonQuote(group.getName())
         << ",\"isGroup\":true,\"icon\":false,\"hideCheckbox\":true,\"addClass\":\"bold\",\"type\":" << type
         << ",\"expand\":true,\"children\": [";
    bool first = true;
    for (const PathSignalPair& signal : group.signals_i) {
      // The signal's full text is its identity: it is compared with the selection here and comes
      // back as the argument of the commands.
      const std::string text = signal.toString();
      json << (first ? "" : ",") << "\n    {\"title\":" << jsonQuote(renderReferences(signal.label))
           << ",\"activate\":" << boolText(text == selected) << ",\"path\":" << jsonQuote(text)
           << ",\"icon\":\"dummy1px.png\",\"select\":" << boolText(signal.active) << ",\"addClass\":\"waveColor"
           << signal.colorIndex << "\",\"type\":" << type << "}";
      first = false;
    }
    // The trailing comma is valid JSON because two fixed rows, the drop targets for a new group
    // and for removal, follow the last group.
    json << "]},\n";
  }
  json << "  {\"title\":\"[Drop signal here for new group]\",\"isGroup\":true,\"icon\":false,\"hideCheckbox\":true,"
          "\"addClass\":\"bold italic\",\"isAddGroup\":true},\n"
          "  {\"title\":\"[Drop signal/group here to remove]\",\"isGroup\":false,\"icon\":false,"
          "\"hideCheckbox\":true,\"addClass\":\"bold italic\",\"isDelete\":true}\n"
          "]}";
  ResponseChunk& out = builder.createResponseChunk();
  writeDataStart(out, id_i + "grouptree", "tree");
  out << escapeXmlText(json.str()) << "</data>\n";
}

// Returns null, with an error logged, until the groups are there. The handlers called after it in
// action() use groups_i unchecked.
HTMLSignalGrouping::Groups* HTMLSignalGrouping::groupsFor(const std::string& command) {
  if (!groups_i) {
    VQLOG(error) << kPrefix << command << " command ignored - the plot has not handed over its groups yet";
  }
  return groups_i.get();
}

void HTMLSignalGrouping::action(const CmdParser& command) {
  const std::string& format = command.getFormat();
  const std::vector<std::string>& data = command.getData();
  // The count is tested before groupsFor() in the conditions below, so data[...] is never read out
  // of bounds and a malformed command logs just one error.
  const auto wants = [&](std::size_t count, const char* what) {
    if (data.size() == count) return true;
    VQLOG(error) << kPrefix << what << " command - invalid data";
    return false;
  };
  if (format == "select") {
    if (wants(1, "Signal / group select")) setBoundPath(0, data[0]);
  } else if (format == "deletesignal") {
    if (wants(1, "deletesignal")) setBoundPath(1, data[0]);
  } else if (format == "deletegroup") {
    if (wants(1, "deletegroup") && groupsFor(format)) deleteGroup(data[0]);
  } else if (format == "newgroup") {
    if (wants(2, "New group") && groupsFor(format)) newGroup(data[0], data[1]);
  } else if (format == "signalmove") {
    if (wants(3, "Signal move") && groupsFor(format)) moveSignal(data[0], data[1], data[2]);
  } else if (format == "rename") {
    // A new name is shown in every tree the panel sends: an empty one
    // could not be picked again, an overlong one would bloat each reply.
    const bool nameFits = data.size() == 2 && !data[1].empty() && data[1].size() <= kMaxGroupNameLength;
    if (!nameFits) {
      VQLOG(error) << kPrefix << "Rename group command - invalid data";
    } else if (groupsFor(format)) {
      rename(data[0], data[1]);
    }
  } else if (format == "setactive") {
    if (wants(2, "Set active") && groupsFor(format)) setActive(data[0], data[1]);
  } else {
    std::string arguments;
    for (const auto& argument : data) arguments += escapeForLog(argument) + " ";
    VQLOG(error) << kPrefix << "Unknown command: " << escapeForLog(format) << ", with data: " << arguments;
  }
}

void HTMLSignalGrouping::deleteGroup(const std::string& name) {
  const auto found = std::find_if(groups_i->begin(), groups_i->end(),
                                  [&name](const SignalGroup& group) { return group.getName() == name; });
  if (found == groups_i->end()) {
    VQLOG(error) << kPrefix << "deletegroup command - group '" << escapeForLog(name) << "' not found";
    return;
  }
  // Its signals leave the plot with it, as a removed signal does: left in
  // the plot they would stay drawn and in the legend, listed in no group.
  std::string members;
  // Collected before the erase, which invalidates `found`. Signals "a" and "b" become "a,b", the
  // form removedSignals() takes apart; an empty group writes no path.
  for (const PathSignalPair& signal : found->signals_i) members += (members.empty() ? "" : ",") + signal.toString();
  groups_i->erase(found);
  if (!members.empty()) setBoundPath(1, members);
}

void HTMLSignalGrouping::newGroup(const std::string& signal, const std::string& source) {
  SignalGroup* from = findGroup(source);
  if (from == nullptr) {
    VQLOG(error) << kPrefix << "Signal move to new group failed - source group is not found";
    return;
  }
  if (!from->hasSignal(signal)) {
    VQLOG(error) << kPrefix << "Signal move to new group failed - signal not found in source group";
    return;
  }
  // A copy, since the signal is removed from its old group before it is added to the new one.
  const PathSignalPair moved = from->getSignal(signal);
  const std::string base = "Group of " + moved.label;
  std::string name = base;
  // Counts up until the name is free: "Group of X", then "Group of X (1)", then "Group of X (2)".
  for (std::uint64_t n = 1; findGroup(name) != nullptr; ++n) name = base + " (" + std::to_string(n) + ")";
  groups_i->emplace_back();
  SignalGroup& created = groups_i->back();
  created.name_i = name;
  // The new group takes over the source's type, without which moveSignal() would refuse to move
  // the signal back.
  created.type_i = from->type_i;
  created.limit_i.updateFrom(from->limit_i);
  from->removeSignal(moved);
  from->updateActive();
  created.addSignal(moved);
  setBoundPath(0, moved.toString());
  markTreeChanged();
}

void HTMLSignalGrouping::moveSignal(const std::string& signal, const std::string& source, const std::string& target) {
  SignalGroup* from = findGroup(source);
  SignalGroup* to = findGroup(target);
  if (from == nullptr || to == nullptr) {
    VQLOG(error) << kPrefix << "Signal move failed - either source group or target group is not found, resyncing tree";
    markTreeChanged();
    return;
  }
  // Dropping a signal on its own group also ends here, because the target already holds it. The
  // refusals redraw the tree so that the browser drops the move it may already show.
  if (!from->hasSignal(signal) || to->hasSignal(signal)) {
    VQLOG(error) << kPrefix
                 << "Signal move failed - signal not found in source group or already present in target group, "
                    "resyncing tree";
    markTreeChanged();
    return;
  }
  const PathSignalPair moved = from->getSignal(signal);
  if (from->type_i != to->type_i) {
    VQLOG(error) << kPrefix << "Signal move failed - source & target groups type mismatch, resyncing tree";
    markTreeChanged();
    return;
  }
  from->removeSignal(moved);
  from->updateActive();
  // Must run before addSignal(), while the target can still be seen to be empty; a group that has
  // signals keeps its own limits.
  if (to->signals_i.empty()) to->limit_i.updateFrom(from->limit_i);
  to->addSignal(moved);
  setBoundPath(0, moved.toString());
}

void HTMLSignalGrouping::rename(const std::string& from, const std::string& to) {
  // Checked first, so renaming a group to its present name is refused as well.
  if (findGroup(to) != nullptr) {
    VQLOG(error) << kPrefix << "Rename group failed - target name already exists, resyncing tree";
    markTreeChanged();
    return;
  }
  SignalGroup* group = findGroup(from);
  if (group == nullptr) {
    VQLOG(error) << kPrefix << "Rename group failed - source name is not found, resyncing tree";
    markTreeChanged();
    return;
  }
  group->name_i = to;
}

void HTMLSignalGrouping::setActive(const std::string& signal, const std::string& flag) {
  // Any text other than "true" counts as false.
  const bool wanted = flag == "true";
  const auto owner = std::find_if(groups_i->begin(), groups_i->end(),
                                  [&signal](const SignalGroup& group) { return group.hasSignal(signal); });
  if (owner == groups_i->end()) return;
  const PathSignalPair& current = owner->getSignal(signal);
  // No change means no write to the bound path.
  if (current.active == wanted) return;
  // Copied before the removal, because `current` refers to the signal inside the group.
  PathSignalPair changed = current;
  changed.active = wanted;
  owner->removeSignal(changed);
  owner->updateActive();
  owner->addSignal(changed);
  owner->updateActive();
  setBoundPath(2, signal + "," + flag);
}

}  // namespace detail
}  // namespace norvex
