/*
 * Lets the user pick one node or signal from a tree and writes the choice to the control's first
 * path, as the key itself or, in index mode, as an integer looked up for that key. The constructor
 * builds the tree once as JSON text; later calls set change flags, and write sends what is
 * flagged. A choice comes from the browser through action or, in index mode, from the path through
 * onPathChanged, and both end in select.
 */
#include "HTMLObjectSingleTree.hpp"

#include "AsciiCase.hpp"
#include "CmdParser.hpp"
#include "ConfigRule.hpp"
#include "DAQConnection.hpp"
#include "Device.hpp"
#include "ElementMarkup.hpp"
#include "Escape.hpp"
#include "LogText.hpp"
#include "PathSubscription.hpp"
#include "SessionContext.hpp"
#include "SignalProperties.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/regex.hpp>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace norvex {
namespace detail {

namespace {

constexpr std::size_t kListRecursiveAbsolute = 3;

std::vector<std::string> listPickerNodes(SessionContext& context) {
  const std::string serial = context.device_i.deviceSerial();
  // The order matters: the first path that passes the pattern supplies the initial selection, so
  // the device's nodes go before its root, the server's nodes and the extra paths.
  std::vector<std::string> paths;
  context.connection_i.listNodes(serial, kListRecursiveAbsolute, paths);
  paths.push_back("/" + serial);
  std::vector<std::string> server;
  context.connection_i.listNodes("VQ", kListRecursiveAbsolute, server);
  paths.insert(paths.end(), server.begin(), server.end());
  const std::vector<std::string>& extra = context.signalProps_i.extraTreePaths();
  paths.insert(paths.end(), extra.begin(), extra.end());
  return paths;
}

}  // namespace

// The whole text must be a decimal integer with an optional sign: "-7" gives -7, while "", "12 "
// and "0x10" give 0.
std::int64_t parsePropertyInt(const std::string& text) {
  static const boost::regex kInteger("[+-]?[0-9]+");
  if (!boost::regex_match(text, kInteger)) return 0;
  // The call sets errno only on failure, so an old value must be cleared first. A number out of
  // range then gives 0 instead of the clamped limit.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE) return 0;
  return value;
}

// The context is dereferenced to list the nodes before the base is constructed, so it must not be
// null.
HTMLObjectSingleTree::HTMLObjectSingleTree(const std::string& id, const std::string& typeName,
                                           const std::string& parentId, SessionContext* context, const ConfigRule& rule)
    : HTMLObjectSingleTree(id, typeName, parentId, context, rule, listPickerNodes(*context)) {}

HTMLObjectSingleTree::HTMLObjectSingleTree(const std::string& id, const std::string& typeName,
                                           const std::string& parentId, SessionContext* context, const ConfigRule& rule,
                                           std::vector<std::string> nodePaths)
    : HTMLObjectBase(id, typeName, parentId, context),
      nodePaths_i(std::move(nodePaths)),
      readOnly_i(id + "seldisplay", "readonly", 1) {
  // The rule has to be read first: the type name depends on index mode, and the build uses the
  // pattern, the signal switch and the index reference.
  readRule(rule);
  typeName_i = indexMode() ? "int" : "string";
  buildTree();
}

void HTMLObjectSingleTree::readRule(const ConfigRule& rule) {
  useSignals_i = rule.useSignals();
  pathMatcher_i = rule.pathMatcher();
  indexRef_i = rule.ruleTree().get("index-ref", "");
}

// Compiles the pattern on every call, unlike buildTree, which shares one compiled matcher across
// all keys.
bool HTMLObjectSingleTree::includeInTree(const std::string& key) const {
  return matchesNodePattern(key, compileNodePattern(pathMatcher_i));
}

// The branch path gives the place in the tree and the key gives the identity. Signal x of node
// /dev1/demods/0 sits at /dev1/demods/0/x but has the key /dev1/demods/0.x.
void HTMLObjectSingleTree::addKey(TreeBranch& root, const std::string& branchPath, const std::string& key,
                                  const boost::regex& matcher) {
  if (!matchesNodePattern(key, matcher)) return;
  // The first accepted key becomes the selection directly, without going through select, so the
  // path is not written during construction.
  if (selection_i.empty()) selection_i = key;
  root[branchPath].setKey(key);
  // A property that is not an integer maps its key to 0, so several keys can share an index.
  if (indexMode()) indexMap_i[key] = parsePropertyInt(context_i->signalProps_i.getText(key, indexRef_i));
}

void HTMLObjectSingleTree::buildTree() {
  // Compiled once for the whole build.
  const boost::regex matcher = compileNodePattern(pathMatcher_i);
  TreeBranch root;
  for (const std::string& path : nodePaths_i) {
    const std::string key = lowerAscii(path);
    if (useSignals_i) {
      // Copied: the rule cache may grow while the keys are added.
      const std::vector<std::string> signals = context_i->signalProps_i.getNodeRule(key)->signalNames();
      if (!signals.empty()) {
        for (const std::string& signal : signals) addKey(root, key + "/" + signal, key + "." + signal, matcher);
        // A node with signals is represented by them and gets no entry of its own.
        continue;
      }
    }
    addKey(root, key, key, matcher);
  }
  treeJson_i.clear();
  writeBranch(treeJson_i, root, false);
}

// A branch with a single child is skipped and the child is written in its place, so a chain of
// only children shrinks to one entry whose title is made with the collapsed flag set. The root has
// no parent and is kept as a folder even with one child.
void HTMLObjectSingleTree::writeBranch(std::string& out, const TreeBranch& branch, bool collapsed) const {
  const auto& children = branch.children();
  if (children.size() == 1 && branch.parent() != nullptr) {
    writeBranch(out, children.begin()->second, true);
    return;
  }
  const std::string title = branchTitle(context_i->signalProps_i, branch.key(), collapsed);
  if (children.empty()) {
    appendTreeLeaf(out, title, branch.key(), std::string());
    return;
  }
  appendTreeFolderStart(out, title);
  bool first = true;
  for (const auto& child : children) {
    if (!first) out += ",";
    first = false;
    writeBranch(out, child.second, false);
  }
  appendTreeFolderEnd(out);
}

void HTMLObjectSingleTree::select(const std::string& key) {
  // Choosing the current key again writes no path and sends nothing.
  if (key == selection_i) return;
  selection_i = key;
  if (!paths_i.empty()) {
    if (indexMode()) {
      context_i->paths_i.setIfChanged(paths_i.front(), indexMap_i[key]);
    } else {
      context_i->paths_i.set(paths_i.front(), key);
    }
  }
  selectionChanged_i = true;
  markChanged();
}

void HTMLObjectSingleTree::action(const CmdParser& command) {
  const std::vector<std::string>& data = command.getData();
  if (command.getFormat() == "select") {
    // The tree holds one selection, so exactly one key is accepted.
    if (data.size() != 1) {
      VQLOG(error) << "HTMLObjectSingleTree: select command - invalid data";
      return;
    }
    select(data.front());
    return;
  }
  std::ostringstream text;
  text << "HTMLObjectSingleTree: Unknown command: " << command.getFormat() << ", with data: ";
  for (const std::string& value : data) text << value << " ";
  // The text contains data sent by the browser, so it is escaped before logging.
  VQLOG(error) << escapeForLog(text.str());
}

// In index mode the first map entry with the path's value is selected; if keys share that value,
// the later ones are passed over. A value that no key has leaves the selection as it was.
void HTMLObjectSingleTree::onPathChanged(const std::string& path) {
  if (indexMode()) {
    const std::int64_t index = context_i->paths_i.getInt(path);
    for (const auto& entry : indexMap_i) {
      if (entry.second != index) continue;
      select(entry.first);
      break;
    }
  }
  invalidate();
}

void HTMLObjectSingleTree::setReadOnlyUI(bool readOnly) {
  if (readOnly_i.set(readOnly ? 1 : 0)) markChanged();
}

void HTMLObjectSingleTree::invalidate() {
  readOnly_i.setChanged();
  treeChanged_i = true;
  markChanged();
}

void HTMLObjectSingleTree::write(ResponseChunk&, ResponseBuilder& builder) {
  ResponseChunk& chunk = builder.createResponseChunk();
  if (treeChanged_i) {
    treeChanged_i = false;
    writeDataStart(chunk, id_i + "tree", "tree");
    chunk << escapeXmlText(treeJson_i) << "</data>\n";
    // A resent tree must be followed by its selection, so that the activation below applies to the
    // new tree.
    selectionChanged_i = true;
  }
  if (selectionChanged_i) {
    selectionChanged_i = false;
    writeDataStart(chunk, id_i + "seldisplay", "string");
    // The label shows the readable display text, while the tree is activated by the raw key.
    chunk << escapeXmlText(context_i->signalProps_i.getText(selection_i, "display")) << "</data>\n";
    writeDataStart(chunk, id_i + "tree", "treeactivate");
    chunk << escapeXmlText(selection_i) << "</data>\n";
  }
  readOnly_i.writeIfChanged(chunk);
}

void HTMLObjectSingleTree::decorateElement(boost::property_tree::ptree& element) {
  std::vector<std::string> classes;
  const std::string current = element.get("<xmlattr>.class", "");
  // The test avoids splitting an empty text, which would give one empty class and a leading space.
  // Tabs come out as spaces: "a", tab, "b" becomes "a b single-tree".
  if (!current.empty()) boost::algorithm::split(classes, current, [](char c) { return c == ' ' || c == '\t'; });
  classes.push_back("single-tree");
  element.put("<xmlattr>.class", boost::algorithm::join(classes, " "));

  const std::string readOnly = readOnly_i.value() == 1 ? " readonly=\"readonly\"" : "";
  // The ids ending in "seldisplay" and "tree" are the ones write addresses, so both places must
  // change together.
  const std::string html =
      "<table class=\"w100p\"><col class=\"w100p\"/><col class=\"w22\"/><tr>"
      "<td><label class=\"nodedialog-open custom-io w100p\" id=\"$id$seldisplay\" data-vqclass=\"input_string\"" +
      readOnly +
      "></label></td>"
      "<td><button class=\"nodedialog-open icon-nodetree\"" +
      readOnly +
      "></button>"
      "<div id=\"$id$nodeDialog\" class=\"node-dialog\" style=\"display:none\"><div class=\"ui-block\">"
      "<div id=\"$id$tree\" class=\"w100p lh-tree page tree-main-container custom-io\" data-vqclass=\"singletree\" "
      "data-vqparent=\"$id$\"></div></div></div></td></tr></table>";
  appendMarkup(element, html);
}

}  // namespace detail
}  // namespace norvex
