/*
 * Builds page objects from an XML page description by walking its tree, and changes that same tree
 * on the way so that it can be written out as the browser's markup. For an element the walk first
 * pulls in its included children, then drops children meant for other device types, then
 * multiplies children per feature record, and only then looks at the id. An element with an id may
 * get an object, which becomes the parent for the objects inside it. Backing classes are looked up
 * in a table of makers whose pointers are shared by the process and guarded by a mutex.
 * Separately, node paths are turned into their display form.
 */
#include "PageBuilder.hpp"

#include "ConfigRule.hpp"
#include "Device.hpp"
#include "HTMLObjectDiv.hpp"
#include "HTMLObjectEdit.hpp"
#include "SessionContext.hpp"
#include "SignalProperties.hpp"
#include "VQAPIException.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"
#include "WebUIConfig.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/optional.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cctype>
#include <mutex>
#include <sstream>

namespace norvex {

namespace pt = boost::property_tree;

namespace {

using Macros = std::map<std::string, std::string>;

// Guards the two table pointers below; both are to be touched only with it held. As local statics
// they are set up on first use, whatever the order in which other files initialise.
std::mutex& tableMutex() {
  static std::mutex mutex;
  return mutex;
}

const PageObjectMakers*& installedTable() {
  static const PageObjectMakers* table = nullptr;
  return table;
}

const PageObjectMakers*& defaultTable() {
  static const PageObjectMakers* table = nullptr;
  return table;
}

// A run of separators counts as one; a separator at either end gives an
// empty first or last part.
std::vector<std::string> splitAt(const std::string& text, const char* separators) {
  // Empty text gives one empty part rather than none, so callers may read the first part without a
  // check.
  std::vector<std::string> parts;
  boost::split(parts, text, boost::is_any_of(separators), boost::token_compress_on);
  return parts;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool endsWith(const std::string& text, const std::string& suffix) {
  // The size is compared first because the subtraction would wrap round for a text shorter than
  // the suffix.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The property tree keeps attributes, comments and the like as children whose keys start with "<",
// such as "<xmlattr>"; these are not elements of the page.
bool isElement(const std::string& key) { return key.empty() || key[0] != '<'; }

// A missing attribute and an empty one look the same to the callers. The name must not contain a
// dot, which would separate tree levels.
std::string attribute(const pt::ptree& element, const std::string& name) {
  return element.get("<xmlattr>." + name, std::string());
}

void removeAttribute(pt::ptree& element, const std::string& name) {
  if (auto attributes = element.get_child_optional("<xmlattr>")) attributes->erase(name);
}

// The name/value pairs after the file name; a last name without value is
// ignored, and a name already present keeps its value.
void insertPairs(Macros& macros, const std::vector<std::string>& parts, const char* skippedName = nullptr) {
  // "a.xml?x=1&y=2" is split into five parts and gives x=1 and y=2; the bound on i + 1 keeps a
  // lone last name from reading past the end.
  for (std::size_t i = 1; i + 1 < parts.size(); i += 2) {
    if (skippedName != nullptr && parts[i] == skippedName) continue;
    macros.insert({parts[i], parts[i + 1]});
  }
}

void expandMacros(SessionContext& context, pt::ptree& tree, const Macros& macros) {
  replaceLocalizeParams(tree, macros, context.localization_i, context.device_i.deviceFamily());
}

// The first top-level element of the file named `tagName`, macros expanded.
boost::optional<pt::ptree> loadInclude(SessionContext& context, const std::string& file, const Macros& macros,
                                       const std::string& tagName) {
  pt::ptree loaded;
  // A missing or malformed file throws here, and the error passes through the whole walk.
  pt::read_xml(resourceFile(context, file), loaded, pt::xml_parser::trim_whitespace);
  expandMacros(context, loaded, macros);
  for (auto& top : loaded) {
    if (top.first == tagName) return std::move(top.second);
  }
  return boost::none;
}

void includeOnce(HTMLObjectBase& owner, const std::string& tagName, pt::ptree& element) {
  const std::string include = attribute(element, "data-vqinclude");
  if (include.empty()) return;
  // Taken off before loading, so the attribute does not reach the browser even when the file has
  // no matching element.
  removeAttribute(element, "data-vqinclude");
  const std::vector<std::string> parts = splitAt(include, "?&=");
  SessionContext& context = *owner.context();
  Macros macros;
  // The device's macros go in first, and since insertPairs does not replace a name, they win over
  // the pairs of the include.
  context.device_i.fillPageMacros(macros, owner.id() + "cf");
  insertPairs(macros, parts);
  boost::optional<pt::ptree> found = loadInclude(context, parts[0], macros, tagName);
  if (!found) return;
  for (auto& child : *found) {
    // The element keeps its own attributes and children; those of the included element are
    // appended, but not its attributes, which would give the element a second attribute node.
    if (child.first != "<xmlattr>") element.push_back(child);
  }
}

// Looks at direct children only; deeper ones are handled when the walk reaches their parent. A
// child marked "A|B" stays for a device of type A or B, compared exactly, and one without the mark
// stays for every device.
void filterDeviceTypes(SessionContext& context, pt::ptree& element) {
  for (auto child = element.begin(); child != element.end();) {
    const std::string types = isElement(child->first) ? attribute(child->second, "data-vqdevicetype") : "";
    if (types.empty()) {
      ++child;
      continue;
    }
    const std::vector<std::string> parts = splitAt(types, "|");
    const std::string type = context.device_i.deviceType();
    if (std::find(parts.begin(), parts.end(), type) != parts.end()) {
      removeAttribute(child->second, "data-vqdevicetype");
      ++child;
    } else {
      child = element.erase(child);
    }
  }
}

// Replaces a child by one loaded copy per record of a feature. "row.xml?feature=F&x=1" with three
// records of F gives three copies with index 0 to 2 and alias 1 to 3; with no record the child
// disappears. An include that does not have this form is left as it is.
void includeMultiple(HTMLObjectBase& owner, pt::ptree& element) {
  SessionContext& context = *owner.context();
  for (auto child = element.begin(); child != element.end();) {
    const std::string include = isElement(child->first) ? attribute(child->second, "data-vqincludemultiple") : "";
    const std::vector<std::string> parts = splitAt(include, "?&=");
    if (include.empty() || parts.size() < 3 || parts[1] != "feature") {
      ++child;
      continue;
    }
    Macros pairs;
    insertPairs(pairs, parts, "feature");
    // Copied because erasing the child below destroys its key.
    const std::string tagName = child->first;
    std::vector<pt::ptree> copies;
    const FeatureCapsRange_t records = context.device_i.getFeatureCaps(parts[2]);
    std::size_t index = 0;
    for (auto record = records.first; record != records.second; ++record, ++index) {
      // Each record starts again from the plain pairs, so the caps of one record do not carry over
      // into the next. The caps are assigned last and replace an earlier macro of the same name.
      Macros macros = pairs;
      context.device_i.fillPageMacros(macros, owner.id() + "cf");
      macros["index"] = std::to_string(index);
      macros["alias"] = std::to_string(index + 1);
      for (const auto& cap : record->caps()) macros[cap.first] = std::to_string(cap.second);
      if (boost::optional<pt::ptree> found = loadInclude(context, parts[0], macros, tagName)) {
        copies.push_back(std::move(*found));
      }
    }
    // The copies are walked as children later, not expanded again here.
    child = element.erase(child);
    for (pt::ptree& copy : copies) {
      // insert returns the new copy and the increment steps back to the element after it, which
      // keeps the copies in record order and lets the outer loop go on behind them.
      child = element.insert(child, pt::ptree::value_type(tagName, std::move(copy)));
      ++child;
    }
  }
}

void applyRuleState(const ConfigRule& rule, const std::string& tagName, pt::ptree& element) {
  static const struct {
    const char* name;
    const char* log;
  } kStates[] = {
      {"disabled", "Disabled element <"}, {"readonly", "Readonly element <"}, {"hidden", "Hidden element <"}};
  // The first state that is set wins: a rule with both disabled and hidden only disables. A value
  // that does not read as a boolean counts as not set.
  for (const auto& state : kStates) {
    const boost::optional<bool> set = rule.ruleTree().get_optional<bool>(std::string("<xmlattr>.") + state.name);
    if (!set || !*set) continue;
    element.put(std::string("<xmlattr>.") + state.name, "true");
    VQLOG(debug) << state.log << tagName << ">";
    return;
  }
}

void applyRuleOptions(const ConfigRule& rule, pt::ptree& element) {
  if (rule.ruleTree().count("option") == 0) return;
  // The rule's options replace the element's own as a whole and are not merged; a rule without
  // options leaves them alone.
  element.erase("option");
  for (const auto& child : rule.ruleTree()) {
    if (child.first == "option") element.push_back(child);
  }
}

std::string backingClassOf(const ConfigRule& rule) {
  return rule.ruleTree().get("<xmlattr>.backingClass", std::string());
}

std::string ruleFormat(const ConfigRule& rule) { return rule.ruleTree().get("<xmlattr>.format", std::string()); }

bool isUnsignedDecimal(const std::string& text) {
  // Fewer than 20 digits fit 64 bits, as 9999999999999999999 does, so the later std::stoull cannot
  // throw. The cast is needed because std::isdigit is undefined for negative char values.
  return !text.empty() && text.size() < 20 &&
         std::all_of(text.begin(), text.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); });
}

// Here parent goes in as the nearest enclosing object, or null, and comes out as the new object,
// under which the element's children are then created. The owner stays the same for the whole walk
// and supplies the id for the macros and the default index.
void createObject(HTMLObjectBase& owner, const std::string& tagName, pt::ptree& element, const std::string& id,
                  const std::string& contextString, std::shared_ptr<HTMLObjectBase>& parent) {
  SessionContext& context = *owner.context();
  const std::string pathText = attribute(element, "data-vqpath");
  if (!pathText.empty()) element.put("<xmlattr>.data-vqparent", contextString);
  const std::vector<std::string> paths = splitAt(pathText, ",");

  const std::string ruleName = attribute(element, "data-vqconfig");
  const ConfigRule& rule = context.config_i.getRule(ruleName);
  std::string format;
  // An empty rule tree stands for a rule that was not found; its name then stays in the markup and
  // the walk goes on.
  if (!rule.ruleTree().empty()) {
    removeAttribute(element, "data-vqconfig");
    applyRuleState(rule, tagName, element);
    applyRuleOptions(rule, element);
    format = ruleFormat(rule);
  } else if (!ruleName.empty()) {
    VQLOG(warning) << "Rule '" << ruleName << "' not found.";
  }
  // An edit field shows the value of a path: an element with neither path
  // nor class of its own (a label, or the inner markup a control writes
  // itself) stays markup, and its children are walked as if it had no id.
  if (pathText.empty() && backingClassOf(rule).empty()) {
    createFromChildElements(owner, element, contextString, parent);
    return;
  }
  if (format.empty()) {
    const std::string type = attribute(element, "type");
    // An input of type "text" looks for the rule "default.input.text", a select without a type for
    // "default.select".
    format = ruleFormat(context.config_i.getRule("default." + tagName + (type.empty() ? "" : "." + type)));
    if (format.empty()) {
      VQLOG(warning) << "Attention! Default format could not be derived for <" << tagName << "> and type='" << type
                     << "'. Using 'double'";
      format = "double";
    }
  }

  // An element whose content is loaded later gets no object of its own.
  if (!endsWith(pathText, ".html")) {
    std::size_t index = owner.index();
    const std::string indexText = attribute(element, "data-vqindex");
    // Anything but plain digits, such as "-1", keeps the owner's index.
    if (isUnsignedDecimal(indexText)) index = std::stoull(indexText);
    parent = createChild(parent ? *parent : owner, id, format, paths, rule, index);
  }
  // Null for a placeholder class, or for content loaded later outside any object; the walk then
  // does not enter this element's children.
  if (!parent) return;
  parent->readAttributes(element);
  Macros macros;
  context.device_i.fillPageMacros(macros, owner.id() + "cf");
  // Assigned and not inserted, so the element's own id replaces any id macro set before. The
  // expansion comes before the children are walked, so they see the final text.
  macros["id"] = id;
  expandMacros(context, element, macros);
  createFromChildElements(owner, element, parent->eventHandler(), parent);
}

}  // namespace

std::string resourceFile(const SessionContext& context, const std::string& name) {
  if (context.props_i != nullptr) return context.props_i->resourcePath(name);
  return appendPath(context.config_i.resourceFolder(), name);
}

const PageObjectMakers& widgetObjectMakers() {
  static const PageObjectMakers table{
      {"HTMLObjectDiv",
       [](const PageObjectArgs& a) {
         return std::make_shared<impl::HTMLObjectDiv>(a.id, a.valueFormat, a.eventHandler, a.context);
       }},
  };
  return table;
}

void installPageObjectMakers(const PageObjectMakers& table) {
  // The lock covers the pointer, not the table behind it, which therefore must not change while a
  // walk may read it.
  std::lock_guard<std::mutex> lock(tableMutex());
  installedTable() = &table;
}

void installDefaultPageObjectMakers(const PageObjectMakers& table) {
  std::lock_guard<std::mutex> lock(tableMutex());
  defaultTable() = &table;
}

const PageObjectMakers& pageObjectMakers() {
  std::lock_guard<std::mutex> lock(tableMutex());
  if (installedTable() != nullptr) return *installedTable();
  return defaultTable() != nullptr ? *defaultTable() : widgetObjectMakers();
}

void createChildrenFromXml(HTMLObjectBase& owner, pt::ptree& tree, const std::string& contextString) {
  // The null parent makes the top-level objects children of the owner itself. The callback waits
  // until the whole tree has its objects.
  createFromChildElements(owner, tree, contextString, nullptr);
  owner.callOnChildrenConstructed();
}

void createFromChildElements(HTMLObjectBase& owner, pt::ptree& element, const std::string& contextString,
                             const std::shared_ptr<HTMLObjectBase>& parent) {
  for (auto& child : element) {
    if (!isElement(child.first)) continue;
    // A fresh copy for each sibling, because createFromElement may replace the pointer; sharing it
    // would nest the second sibling under the first. The call changes only the child's own
    // subtree, so this loop's iterators stay valid.
    std::shared_ptr<HTMLObjectBase> childParent = parent;
    createFromElement(owner, child.first, child.second, contextString, childParent);
  }
}

void createFromElement(HTMLObjectBase& owner, const std::string& tagName, pt::ptree& element,
                       const std::string& contextString, std::shared_ptr<HTMLObjectBase>& parent) {
  // The order matters: children that come from the include are filtered by device type too, and a
  // child meant for another device is dropped before its files are loaded.
  includeOnce(owner, tagName, element);
  filterDeviceTypes(*owner.context(), element);
  includeMultiple(owner, element);
  const std::string id = attribute(element, "id");
  if (id.empty()) {
    createFromChildElements(owner, element, contextString, parent);
    return;
  }
  createObject(owner, tagName, element, id, contextString, parent);
}

std::shared_ptr<HTMLObjectBase> createChild(HTMLObjectBase& parent, const std::string& id,
                                            const std::string& valueFormat, const std::vector<std::string>& paths,
                                            const ConfigRule& rule, std::size_t index) {
  const std::string backingClass = backingClassOf(rule);
  if (backingClass == "[placeholder]") return nullptr;
  std::shared_ptr<HTMLObjectBase> child;
  SessionContext* context = parent.context();
  if (!backingClass.empty()) {
    const PageObjectMakers& makers = pageObjectMakers();
    const auto maker = makers.find(backingClass);
    if (maker == makers.end()) {
      VQLOG(error) << "No page object class '" << backingClass << "' for element '" << id << "'.";
      VQ_THROW(VQAPIException("Illegal backingClass"));
    }
    // The arguments are references that live only for this call, so a maker has to copy what it
    // keeps. It must not return null, as the result is used without a check.
    child = maker->second(PageObjectArgs{id, valueFormat, parent.id(), context, rule, paths});
  } else if (!paths.empty() && (startsWith(paths[0], "/module/") || startsWith(paths[0], "/local/"))) {
    child = std::make_shared<impl::HTMLObjectEditModule>(id, valueFormat, parent.id(), context);
  } else {
    child = std::make_shared<impl::HTMLObjectEdit>(id, valueFormat, parent.id(), context);
  }
  // The index is in place when init runs, and the parent gets the child only after init, so a
  // child whose init throws is not added.
  child->setIndex(index);
  child->init();
  parent.addChild(child, paths);
  return child;
}

std::string loadPageDescription(HTMLObjectBase& owner, const std::string& file, const Macros& macros,
                                const std::string& contextString) {
  SessionContext& context = *owner.context();
  pt::ptree tree;
  pt::read_xml(resourceFile(context, file), tree, pt::xml_parser::trim_whitespace);
  VQLOG(debug) << "Loaded " << file;
  // Expanded before the walk, since ids, paths and include names may themselves contain macros.
  expandMacros(context, tree, macros);
  createChildrenFromXml(owner, tree, contextString);
  std::ostringstream text;
  // Written only after the walk, whose changes to the tree are part of the markup. The encoding
  // given here must match the declaration text below, or the declaration would stay in.
  pt::write_xml(text, tree, pt::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
  std::string markup = text.str();
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  for (std::size_t at = markup.find(declaration); at != std::string::npos; at = markup.find(declaration, at)) {
    // The search resumes at the same position because the erased text has closed up. Only the
    // declaration goes; the line break after it stays.
    markup.erase(at, declaration.size());
  }
  return markup;
}

std::string pathToReadable(SessionContext& context, const std::string& path) {
  if (path.empty() || path[0] != '/') VQ_THROW(VQException("Only full paths supported"));
  // Each of a start's node trees names hundreds of paths, prefix by prefix;
  // a path named before is not split again.
  SignalProperties& properties = context.signalProps_i;
  return properties.readablePath(path, [&] {
    const std::vector<std::string> parts = splitAt(path, "/");
    // The leading "/" makes the first part empty, so the loop starts at 1 and this empty entry
    // puts the slash back when joining.
    std::vector<std::string> readable{""};
    std::string prefix;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      // Texts are looked up by the path up to this part: "/a/b" asks for "/a" and then "/a/b".
      prefix += "/" + parts[i];
      std::string text = properties.getText(prefix, "treeDisplay");
      if (text.empty()) text = properties.getText(prefix, "display");
      // A text such as "In/Out" would look like two levels of the path, so the plain part is used
      // instead.
      readable.push_back(text.find('/') == std::string::npos ? text : parts[i]);
    }
    return boost::algorithm::join(readable, "/");
  });
}

}  // namespace norvex
