/*
 * Shows nodes and their signals as a tree in which several keys can be selected, narrowed by a
 * view filter that is typed or taken from a predefined list. Nodes are listed at construction and
 * init subscribes to the filter settings; after that the callbacks mostly set flags, and write
 * builds the tree, renders it as JSON and sends it with the filter choices and the selection. A
 * selected key that fits the rule's pattern stays in the tree even if the filter rejects it. The
 * filter and selection last written are remembered to avoid needless rebuilds.
 */
#include "HTMLObjectTree.hpp"

#include "AsciiCase.hpp"
#include "ConfigRule.hpp"
#include "DAQConnection.hpp"
#include "Device.hpp"
#include "ElementMarkup.hpp"
#include "Escape.hpp"
#include "LogText.hpp"
#include "PageBuilder.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "SessionContext.hpp"
#include "SignalProperties.hpp"
#include "TreeBranch.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <iterator>

namespace norvex {
namespace detail {

namespace {

constexpr std::size_t kListRecursiveAbsoluteLeaves = 7;
constexpr const char* kDeviceMacro = "$device$";

bool namesDevice(const std::string& pattern) { return pattern.find(kDeviceMacro) != std::string::npos; }

// Lower case, like the keys in listKeys, since the serial becomes part of the pattern those keys
// are matched against.
std::string sessionSerial(const SessionContext& context) { return lowerAscii(context.device_i.deviceSerial()); }

// A pattern naming the session's device lists that device's nodes only, and
// none before a device is started.
std::vector<std::string> listLeafNodes(SessionContext& context, const ConfigRule& rule) {
  std::vector<std::string> paths;
  if (!namesDevice(rule.pathMatcher())) {
    context.connection_i.listNodes("/", kListRecursiveAbsoluteLeaves, paths);
    return paths;
  }
  const std::string serial = sessionSerial(context);
  if (!serial.empty()) context.connection_i.listNodes("/" + serial, kListRecursiveAbsoluteLeaves, paths);
  return paths;
}

// The readable name of each element of `key`, or the element itself where
// it has none: an empty name would fold the node into its parent's place,
// where the next such node would take its place.
std::string readablePath(SessionContext& context, const std::string& key) {
  std::string readable = pathToReadable(context, key);
  std::vector<std::string> names;
  std::vector<std::string> own;
  boost::algorithm::split(names, readable, [](char c) { return c == '/'; });
  boost::algorithm::split(own, key, [](char c) { return c == '/'; });
  // Names and elements can be paired only if both split into the same number of parts. A name that
  // itself contains a slash breaks this, and the text is then returned unchanged.
  if (names.size() != own.size()) return readable;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Key "/dev1/aux/0" with readable text "/Dev1//0" gives "/Dev1/aux/0". The empty piece before
    // the leading slash is empty on both sides and stays so.
    if (names[i].empty()) names[i] = own[i];
  }
  return boost::algorithm::join(names, "/");
}

// Without a device the macro stays and the pattern matches no key.
std::string devicePattern(const SessionContext& context, const std::string& pattern) {
  if (!namesDevice(pattern)) return pattern;
  const std::string serial = sessionSerial(context);
  // For serial dev1, "/$device$/demods" becomes "/dev1/demods".
  return serial.empty() ? pattern : Pather("device", serial).expand(pattern);
}

// The view filter compiled, or the reason it cannot be used.
bool compileFilter(const std::string& text, boost::regex& compiled, std::string& reason) {
  // Checked before compiling, so an overlong text never reaches the expression parser.
  if (text.size() > kMaxTreeFilterLength) {
    reason = "longer than " + std::to_string(kMaxTreeFilterLength) + " characters";
    return false;
  }
  try {
    // A malformed expression throws here; the catch turns the error into the reason, so callers
    // only have to test the result.
    compiled.assign(text);
    return true;
  } catch (const std::runtime_error& e) {
    reason = e.what();
    return false;
  }
}

}  // namespace

// Both expressions of one tree build, compiled once. Without a usable
// filter only selected keys pass it.
class HTMLObjectTree::Matchers {
public:
  // The filter may be an expression that failed to compile; the flag keeps matchesFilter from ever
  // using it.
  Matchers(const std::string& pathMatcher, bool filterUsable, const boost::regex& filter)
      : pathMatcher_i(compileNodePattern(pathMatcher)), filterUsable_i(filterUsable), filter_i(filter) {}

  bool matchesPattern(const std::string& key) const { return matchesNodePattern(key, pathMatcher_i); }
  // Throws the matcher's error (too complex) for the caller to judge.
  bool matchesFilter(const std::string& key) const { return filterUsable_i && boost::regex_match(key, filter_i); }
  void dropFilter() { filterUsable_i = false; }

private:
  boost::regex pathMatcher_i;
  bool filterUsable_i;
  boost::regex filter_i;
};

// The listing reads the rule's pattern with its macro still in place, because the macro decides
// which nodes are listed.
HTMLObjectTree::HTMLObjectTree(const std::string& id, const std::string& typeName, const std::string& parentId,
                               SessionContext* context, const ConfigRule& rule)
    : HTMLObjectTree(id, typeName, parentId, context, rule, listLeafNodes(*context, rule)) {}

// The stored pattern has the macro replaced by the serial of the device in use at construction.
// The view filter starts as ".*", which accepts every key, and the filter choice starts at index
// 0.
HTMLObjectTree::HTMLObjectTree(const std::string& id, const std::string& typeName, const std::string& parentId,
                               SessionContext* context, const ConfigRule& rule, std::vector<std::string> nodePaths)
    : HTMLObjectBase(id, typeName, parentId, context),
      nodePaths_i(std::move(nodePaths)),
      filters_i(rule.predefinedFilters()),
      useSignals_i(rule.useSignals()),
      pathMatcher_i(devicePattern(*context, rule.pathMatcher())),
      filter_i(std::make_shared<LocalParameterString>(context, ".*")),
      filterSave_i(std::make_shared<LocalParameterBool>(context, false)),
      selFilter_i(std::make_shared<LocalParameterInt>(context, 0)) {
  typeName_i = "string";
}

const std::string& HTMLObjectTree::filter() const { return filter_i->get(); }

std::int64_t HTMLObjectTree::selectedFilter() const { return selFilter_i->get(); }

// Until this has run, changes to the three settings reach none of the callbacks. For id t1 the
// paths are /local/t1/filter, /local/t1/filtersave and /local/t1/selfilter; the page markup in
// decorateElement uses the first and last, so the names must agree.
void HTMLObjectTree::init() {
  const std::string base = "/local/" + id_i;
  subscribe(filter_i, base + "/filter", &HTMLObjectTree::onChangeFilter);
  subscribe(filterSave_i, base + "/filtersave", &HTMLObjectTree::onChangeSaveFilter);
  subscribe(selFilter_i, base + "/selfilter", &HTMLObjectTree::onChangeSelFilter);
}

void HTMLObjectTree::reportBadFilter(const std::string& filter, const std::string& reason) {
  // A filter is checked on each build, so the same bad text is logged once until another one is
  // reported. The separate flag lets an empty text count as reported too.
  if (filterReported_i && reportedFilter_i == filter) return;
  filterReported_i = true;
  reportedFilter_i = filter;
  VQLOG(warning) << "Tree " << id_i << ": the view filter '" << escapeForLog(filter)
                 << "' matches nothing: " << escapeForLog(reason);
}

// Tells a typed filter from one that onChangeSelFilter has just put in: the flag marks the latter
// and is used up here, so a predefined choice is not turned into a custom one.
void HTMLObjectTree::onChangeFilter(const std::string&) {
  if (filterFromSelection_i) {
    filterFromSelection_i = false;
  } else {
    boost::regex compiled;
    std::string reason;
    // A usable typed filter moves the choice to -1, the "(custom)" entry. An unusable one sets a
    // predefined choice again, 0 if it was custom, and that choice's callback puts its own text in
    // place of the bad one if the list has such an entry.
    if (compileFilter(filter_i->get(), compiled, reason)) {
      selFilter_i->setIfChanged(-1);
    } else {
      reportBadFilter(filter_i->get(), reason);
      // Re-sent even when unchanged: the predefined filter replaces the text.
      selFilter_i->set(selFilter_i->get() < 0 ? 0 : selFilter_i->get());
    }
  }
  // The same filter and selection would give the tree already sent. Before the first write the
  // remembered values mean nothing, hence the flag.
  if (treeWritten_i && filter_i->get() == writtenFilter_i && selection_i == writtenSelection_i) return;
  treeChanged_i = true;
  markChanged();
}

void HTMLObjectTree::onChangeSelFilter(const std::string&) {
  // The cast turns -1 into the largest unsigned value, so one comparison rejects custom, negative
  // and too large indexes.
  const auto index = static_cast<std::uint64_t>(selFilter_i->get());
  if (index >= filters_i.size()) return;
  // Raised before the text is set, because onChangeFilter reads it when told of the change.
  filterFromSelection_i = true;
  filter_i->set(filters_i[index].second);
}

void HTMLObjectTree::onChangeSaveFilter(const std::string&) {}

void HTMLObjectTree::onPathChanged(const std::string&) {
  // The selection is taken from the path only when there is exactly one.
  if (paths_i.size() == 1) {
    const std::string value = context_i->paths_i.getString(paths_i.front());
    std::vector<std::string> keys;
    // An empty value gives a set with one empty key, not an empty set.
    boost::algorithm::split(keys, value, [](char c) { return c == ','; });
    selection_i = std::set<std::string>(keys.begin(), keys.end());
    // The check compares with the selection last written, so it makes sense only after a tree has
    // been sent.
    if (treeWritten_i && selectionReshapesTree()) treeChanged_i = true;
  }
  selectionChanged_i = true;
  markChanged();
}

// Decides whether a new selection needs a key that the sent tree lacks. With filter ".*demods.*",
// newly selecting /dev1/aux/0 requires a rebuild, while /dev1/demods/0 is already shown.
bool HTMLObjectTree::selectionReshapesTree() const {
  // A key let go stays shown until the tree is built again: the user may
  // tick it once more.
  std::vector<std::string> added;
  // The algorithm needs both ranges sorted, which the sets guarantee.
  std::set_difference(selection_i.begin(), selection_i.end(), writtenSelection_i.begin(), writtenSelection_i.end(),
                      std::back_inserter(added));
  if (added.empty()) return false;
  boost::regex filter;
  std::string reason;
  const bool usable = compileFilter(filter_i->get(), filter, reason);
  const Matchers matchers(pathMatcher_i, usable, filter);
  for (const std::string& key : added) {
    // A key outside the rule's pattern never enters the tree, selected or not, so it cannot change
    // it.
    if (!matchers.matchesPattern(key)) continue;
    try {
      if (!matchers.matchesFilter(key)) return true;
    } catch (const std::runtime_error&) {
      // If the filter is too complex for the matcher, writeTree falls back to selected keys only,
      // so a new one may be absent from the sent tree.
      return true;
    }
  }
  return false;
}

// Answers for one key with the tests of buildTree in the same order: pattern, selection, filter. A
// filter too complex for this key counts as no match here, whereas writeTree then drops the filter
// for all keys.
bool HTMLObjectTree::includeInTree(const std::string& key) {
  boost::regex filter;
  std::string reason;
  const bool usable = compileFilter(filter_i->get(), filter, reason);
  Matchers matchers(pathMatcher_i, usable, filter);
  if (!matchers.matchesPattern(key)) return false;
  if (selection_i.count(key) != 0) return true;
  try {
    return matchers.matchesFilter(key);
  } catch (const std::runtime_error&) {
    return false;
  }
}

// Works out each key and its place in the tree once, at the first build. Later builds repeat only
// the matching, so changing the filter looks up no names again.
void HTMLObjectTree::listKeys() {
  if (keysListed_i) return;
  SignalProperties& properties = context_i->signalProps_i;
  // A key's branch does not move without a copy when the list grows.
  listedKeys_i.reserve(listedKeys_i.size() + nodePaths_i.size());
  for (const std::string& path : nodePaths_i) {
    const std::string key = lowerAscii(path);
    if (useSignals_i) {
      // Copied: the rule cache may grow while titles are looked up.
      const std::vector<std::string> signals = properties.getNodeRule(key)->signalNames();
      if (!signals.empty()) {
        const std::string readable = readablePath(*context_i, key);
        for (const std::string& signal : signals) {
          // The key joins node and signal with a dot, while the branch adds the signal's display
          // name as one more path element below the readable node name.
          std::string signalKey = key;
          signalKey += ".";
          signalKey += signal;
          listedKeys_i.push_back({signalKey, pathToBranch(readable + "/" + properties.getText(signalKey, "display"))});
        }
        // The signals stand in for the node, which is not listed itself.
        continue;
      }
    }
    listedKeys_i.push_back({key, pathToBranch(readablePath(*context_i, key))});
  }
  keysListed_i = true;
}

// Expects an empty root. The filter's matching can throw halfway and leave the root partly filled,
// so the caller must discard it then.
void HTMLObjectTree::buildTree(mattree<std::string>& root, const Matchers& matchers) {
  listKeys();
  for (const ListedKey& listed : listedKeys_i) {
    if (!matchers.matchesPattern(listed.key)) continue;
    // The selection is tested first, so a selected key never reaches the filter and cannot make it
    // throw.
    if (selection_i.count(listed.key) == 0 && !matchers.matchesFilter(listed.key)) continue;
    mattree<std::string>& node = root(listed.branch);
    // This node and those above it now lead to a listed key. Left marked as missing, they would be
    // written as bare leaves and everything below them would be lost.
    mattree<std::string>::clearMissingUpward(&node);
    node = listed.key;
  }
}

void HTMLObjectTree::writeTree(std::string& out) {
  boost::regex filter;
  std::string reason;
  const bool usable = compileFilter(filter_i->get(), filter, reason);
  if (!usable) reportBadFilter(filter_i->get(), reason);
  Matchers matchers(pathMatcher_i, usable, filter);
  mattree<std::string> root;
  try {
    buildTree(root, matchers);
  } catch (const VQException&) {
    // Passed on before the next handler can mistake it for a filter error.
    throw;
  } catch (const std::runtime_error& e) {
    // Only the filter's matching throws this (too complex for the matcher):
    // the whole tree is built again as if it matched nothing.
    reportBadFilter(filter_i->get(), e.what());
    matchers.dropFilter();
    // The failed attempt may already have added keys that passed the filter, so the second build
    // starts from an empty tree.
    root = mattree<std::string>();
    buildTree(root, matchers);
  }
  writeTreeNode(out, root);
}

// Writes a node and, recursively, what lies below it. A field with one element is written
// directly; one with several becomes a numbered folder per element, so two demods give folders "0"
// and "1".
void HTMLObjectTree::writeTreeNode(std::string& out, mattree<std::string>& node) {
  // An element only a later index made (an index path never listed itself).
  if (node.missing()) {
    appendTreeLeafWithoutKey(out, node.name());
    return;
  }
  const auto& fields = node.fields();
  if (fields.empty()) {
    const std::string key = node.takeValue();
    if (key.empty()) {
      appendTreeLeafWithoutKey(out, node.name());
    } else {
      // A dot in the key marks a signal, as in /dev1/demods/0.x, and gets the icon; a plain node
      // gets none.
      appendTreeLeaf(out, node.name(), key, key.find('.') == std::string::npos ? "" : "signal.svg");
    }
    return;
  }
  appendTreeFolderStart(out, node.name());
  bool firstField = true;
  for (const auto& field : fields) {
    if (!firstField) out += ",";
    firstField = false;
    const auto& elements = field.second;
    if (elements.size() < 2) {
      writeTreeNode(out, *elements.front());
      continue;
    }
    // Gaps are written too: if only index 2 is listed, elements 0 and 1 appear as leaves without a
    // key, and the folder names still equal the real indexes.
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (i != 0) out += ",";
      appendTreeFolderStart(out, std::to_string(i));
      writeTreeNode(out, *elements[i]);
      appendTreeFolderEnd(out);
    }
  }
  appendTreeFolderEnd(out);
}

void HTMLObjectTree::write(ResponseChunk&, ResponseBuilder& builder) {
  ResponseChunk& chunk = builder.createResponseChunk();
  if (treeChanged_i) {
    treeChanged_i = false;
    std::string json;
    writeTree(json);
    treeWritten_i = true;
    // Records what this tree was built from; onChangeFilter and selectionReshapesTree compare
    // against it.
    writtenFilter_i = filter_i->get();
    writtenSelection_i = selection_i;
    writeDataStart(chunk, id_i + "tree", "tree");
    chunk << escapeXmlText(json) << "</data>\n";
    // A new tree must be followed by its selection, which is sent last in this response.
    selectionChanged_i = true;
  }
  if (filterOptionsChanged_i) {
    filterOptionsChanged_i = false;
    std::string json = "{\"options\":[";
    for (std::size_t i = 0; i < filters_i.size(); ++i) {
      // The trailing comma is always valid because the custom entry follows, even when there are
      // no predefined filters.
      json += "{\"" + std::to_string(i) + "\":{\"label\":" + jsonQuote(filters_i[i].first) + "}},";
    }
    json += "{\"-1\":{\"label\":\"(custom)\"}}]}\n";
    writeDataStart(chunk, id_i + "selfilter", "selectoptions");
    chunk << escapeXmlText(json) << "</data>\n";
  }
  // Without exactly one path nothing is sent and the flag stays set, so the selection goes out
  // once there is one.
  if (selectionChanged_i && paths_i.size() == 1) {
    selectionChanged_i = false;
    writeDataStart(chunk, id_i + "tree", "treeselection");
    chunk << escapeXmlText(context_i->paths_i.getString(paths_i.front())) << "</data>\n";
  }
}

// The selection needs no flag here, because write raises it whenever it sends the tree.
void HTMLObjectTree::invalidate() {
  treeChanged_i = true;
  filterOptionsChanged_i = true;
  markChanged();
}

void HTMLObjectTree::decorateElement(boost::property_tree::ptree& element) {
  // Escaped once here, since the id goes into many attributes below. The suffixes "tree" and
  // "selfilter" must match those used in write.
  const std::string id = escapeXml(id_i);
  const std::string html =
      "<table class=\"w100p\">"
      "<tr><td class=\"flabel w90\"><label for=\"" +
      id +
      "filter\">Selection&#160;Filter</label></td>"
      "<td><input class=\"w100p\" id=\"" +
      id + "filter\" type=\"text\" data-vqpath=\"/local/" + id +
      "/filter\" data-vqconfig=\"localstring\"/></td></tr>"
      "<tr><td class=\"flabel w90\"><label for=\"" +
      id +
      "selfilter\">View&#160;Filter</label></td>"
      "<td><div class=\"select-wrap\"><select class=\"w100p\" id=\"" +
      id + "selfilter\" data-vqpath=\"/local/" + id +
      "/selfilter\"></select></div></td></tr>"
      "<tr><td colspan=\"2\"><div class=\"tree-main-container custom-io\"><div id=\"" +
      id + "tree\" data-vqclass=\"tree\" data-vqparent=\"" + id +
      "\"></div></div></td></tr>"
      "<tr><td class=\"aright btn-group\" colspan=\"2\">"
      "<button class=\"w60\" onclick=\"vq.trees.selectAll('" +
      id +
      "tree')\"><label>All</label></button>"
      "<button class=\"w60\" onclick=\"vq.trees.deselectAll('" +
      id +
      "tree')\"><label>None</label></button>"
      "</td></tr></table>";
  appendMarkup(element, html);
}

}  // namespace detail
}  // namespace norvex
