#include "HTMLPlotMath.hpp"

#include "CmdParser.hpp"
#include "Device.hpp"
#include "Escape.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLObjectEdit.hpp"
#include "HTMLObjectSelect.hpp"
#include "PathSubscription.hpp"
#include "PlotExport.hpp"
#include "SVGPlotBase.hpp"
#include "SessionContext.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <exception>

namespace norvex {
namespace detail {

namespace {

using boost::property_tree::ptree;

// The results of a source that can be rows: "count" only counts the others.
template <typename Visit>
void forEachOperation(MathSource source, Visit visit) {
  const std::vector<MathResultInfo> results = mathResults(source);
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i].key != "count") visit(static_cast<std::uint64_t>(i), results[i]);
  }
}

// A saved row field: decimal digits only, within 64 bits.
std::uint64_t savedNumber(const std::string& text, const char* key, std::size_t entry) {
  const bool digits = !text.empty() && text.size() <= 20 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  std::uint64_t value = 0;
  bool fits = digits;
  for (std::size_t i = 0; fits && i < text.size(); ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
    fits = value <= (UINT64_MAX - digit) / 10;
    value = value * 10 + digit;
  }
  if (!fits) {
    VQ_THROW(VQException("Plot math settings: the " + std::string(key) + " '" + text + "' of entry " +
                         std::to_string(entry) + " is not an unsigned integer; the entries before it are restored."));
  }
  return value;
}

void replaceFirst(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
}

bool hasListener(SessionContext& context, const std::string& path) {
  const SubscriptionHandlerPtr handler = context.paths_i.findHandler(path);
  if (!handler) return false;
  const auto& list = handler->subscribers();
  return std::any_of(list.begin(), list.end(), [](const std::weak_ptr<SubscriberBase>& s) { return !s.expired(); });
}

}  // namespace

// ---- The panel ---------------------------------------------------------------

HTMLPlotMath::HTMLPlotMath(const std::string& id, const std::string& typeName, const std::string& parentId,
                           SessionContext* context)
    : HTMLObjectBase(id, typeName, parentId, context) {}

HTMLPlotMath::~HTMLPlotMath() = default;

void HTMLPlotMath::bindFigure(const std::string& tabId) {
  tabId_i = tabId;
  Pather p("tab", tabId);
  p.arg("plot", tabId + "p0");
  const LocalCallback none;
  source_i = std::make_shared<LocalParameterInt>(context_i, 0);
  subscribe<HTMLPlotMath>(source_i, p.str("/local/$tab$/math/signalsel"), &HTMLPlotMath::onChangeSignalSel);
  bindInt(operation_i, p.str("/local/$tab$/math/operationsel"), 0);
  bindBool<HTMLPlotMath>(add_i, p.str("/local/$tab$/math/add"), false, &HTMLPlotMath::onChangeAddBtn);
  bindBool<HTMLPlotMath>(addAll_i, p.str("/local/$tab$/math/addall"), false, &HTMLPlotMath::onChangeAddAllBtn);
  update_i = std::make_shared<LocalParameterBool>(context_i, false);
  subscribe(update_i, p.str("/local/$tab$/math/update"), none);
  bindString(netLink_i, "/local/actiondialog/netlink", "");
  bindString(delimiter_i, "/local/csvdelimiter", ",");
  bindBool<HTMLPlotMath>(setNetLink_i, p.str("/local/$tab$/math/setnetlink"), false, &HTMLPlotMath::onSetNetLink);
  selectedSignal_i = std::make_shared<LocalParameterString>(context_i, "");
  subscribe(selectedSignal_i, p.str("/local/$plot$/selectedsignal"), none);
  prefixedUnits_i = std::make_shared<LocalParameterBool>(context_i, false);
  subscribe(prefixedUnits_i, p.str("/local/$tab$/pmath/siunits"), none);
  serverAddress_i = std::make_shared<LocalParameterString>(context_i, "");
  subscribe(serverAddress_i, "/local/webserver/ipaddress", none);
}

void HTMLPlotMath::onChangeSignalSel(const std::string&) {
  // A panel without the operation list (the sweeper's page) has none to fill.
  const std::string listId = tabId_i + "pmathopsel";
  if (!context_i->ids_i.has(listId)) return;
  std::shared_ptr<HTMLObjectBase> found;
  try {
    found = context_i->ids_i.get(listId);
  } catch (const std::exception& e) {
    VQLOG(warning) << "Caught exception in HTMLPlotMath::onChangeSignalSel " << e.what();
    return;
  }
  const auto select = std::dynamic_pointer_cast<HTMLObjectSelect>(found);
  if (!select) return;
  SelectOptions options;
  forEachOperation(static_cast<MathSource>(source_i->get()), [&](std::uint64_t i, const MathResultInfo& result) {
    options.push_back(std::make_shared<HTMLObjectSelectOption>(std::to_string(i), result.label, false, false));
  });
  if (options.empty()) return;
  options.front()->setSelected(true);
  select->setOptions(options, false);
}

void HTMLPlotMath::onChangeAddBtn(const std::string&) {
  if (!add_i->get()) return;
  addRow(static_cast<MathSource>(source_i->get()), static_cast<std::uint64_t>(operation_i->get()),
         selectedSignal_i->get());
  rowsAdded_i = true;
  markChanged();
}

void HTMLPlotMath::onChangeAddAllBtn(const std::string&) {
  if (!addAll_i->get()) return;
  const auto source = static_cast<MathSource>(source_i->get());
  const std::string wave = selectedSignal_i->get();
  forEachOperation(source, [&](std::uint64_t i, const MathResultInfo&) { addRow(source, i, wave); });
  rowsAdded_i = true;
  markChanged();
}

void HTMLPlotMath::addRow(MathSource source, std::uint64_t operation, const std::string& wavePath) {
  if (wavePath.empty()) {
    VQLOG(error) << "No active wave path provided";
    return;
  }
  if (operation >= mathResultTable(source).size()) {
    VQLOG(error) << "Operation with index " << operation << " doesn't exist";
    return;
  }
  const std::string rowId = id_i + "r" + std::to_string(rowCounter_i++);
  auto row = std::make_shared<HTMLMathRowBase>(rowId, tabId_i, context_i, source, operation, wavePath);
  row->setIndex(index_i);
  row->init();
  addChild(row);
  addedRows_i.push_back(row);
  rows_i.push_back(row);
}

void HTMLPlotMath::removeRows(const std::vector<std::string>& ids) {
  if (ids.empty()) {
    VQLOG(error) << "No data for row selection provided!";
    return;
  }
  std::vector<std::shared_ptr<HTMLMathRowBase>> kept;
  for (const auto& row : rows_i) {
    if (std::find(ids.begin(), ids.end(), row->id()) == ids.end()) {
      kept.push_back(row);
      continue;
    }
    row->detachAll();
    removeChild(row);
    removedRows_i.push_back(row);
  }
  rows_i.swap(kept);
  if (update_i) update_i->set(true);
  markChanged();
}

void HTMLPlotMath::action(const CmdParser& command) {
  if (command.getFormat() == "clearselected") removeRows(command.getData());
}

void HTMLPlotMath::writeBody(std::ostream& out, const char* type,
                             const std::vector<std::shared_ptr<HTMLMathRowBase>>& rows) {
  writeDataStart(out, id_i + "body", type);
  out << "<html xmlns=\"" << kXhtmlNamespace << "\"><tbody id=\"" << escapeXml(id_i + "body") << "\">\n";
  for (const auto& row : rows) out << row->writeRowHtml();
  out << "</tbody></html>\n</data>\n";
}

void HTMLPlotMath::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  ResponseChunk& out = builder.createResponseChunk();
  if (chunk.dataCounter() != 0) {
    writeBody(out, "replace", rows_i);
    addedRows_i.clear();
  } else {
    if (rowsAdded_i) {
      rowsAdded_i = false;
      writeBody(out, "append", addedRows_i);
      addedRows_i.clear();
    }
    for (const auto& row : removedRows_i) {
      writeDataStart(out, row->id(), "remove");
      out << "</data>\n";
    }
  }
  removedRows_i.clear();
}

void HTMLPlotMath::saveSettings(ptree& tree) {
  if (!bound()) return;
  tree.put("prefixedUnits", prefixedUnits_i->get());
  ptree& saved = tree.put_child("plotmath", ptree());
  for (std::size_t i = 0; i < rows_i.size(); ++i)
    rows_i[i]->saveSettings(saved.add_child("math" + std::to_string(i), ptree()));
}

void HTMLPlotMath::loadSettings(const ptree& tree, int version) {
  HTMLObjectBase::loadSettings(tree, version);
  if (!bound()) return;
  prefixedUnits_i->set(tree.get_optional<bool>("prefixedUnits").value_or(prefixedUnits_i->get()));
  const auto saved = tree.get_child_optional("plotmath");
  if (!saved) return;
  const std::string serial = context_i->device_i.deviceSerial();
  std::size_t entry = 0;
  for (const auto& [name, row] : *saved) {
    const std::string signal = row.get<std::string>("signal", "");
    const std::string operation = row.get<std::string>("operation", "");
    std::string wave = row.get<std::string>("wave", "");
    if (!signal.empty() && !operation.empty() && !wave.empty()) {
      replaceFirst(wave, "${dev}", serial);
      replaceFirst(wave, "/${tab}/", "/" + tabId_i + "/");
      const std::uint64_t op = savedNumber(operation, "operation", entry);
      const MathSource source = savedNumber(signal, "signal", entry);
      addRow(source, op, wave);
    }
    ++entry;
  }
}

void HTMLPlotMath::saveData(std::ostream& out, std::string& extension, std::string& name) {
  plotExport::writeTextHeader("Math", id_i, *context_i, out, extension, name);
  const std::string d = delimiter_i ? delimiter_i->get() : ",";
  out << "Source" << d << " Operation" << d << " Value" << d << " Unit" << d << " #" << d << " Description" << d
      << " Node\r\n";
  for (const auto& row : rows_i) out << row->exportLine();
}

std::string HTMLPlotMath::netLink() const {
  // The port the web server listens on and the token the session accepts:
  // /netlink refuses the session number.
  if (context_i->props_i == nullptr) {
    VQLOG(warning) << "No net link: the session knows no web server port.";
    return "";
  }
  if (context_i->accessToken_i.empty()) {
    VQLOG(warning) << "No net link: the session has no access token.";
    return "";
  }
  // The link as a user copies it from its field: plain text, which the
  // field's writer escapes.
  return "http://" + (serverAddress_i ? serverAddress_i->get() : std::string()) + ":" +
         std::to_string(context_i->props_i->port) + "/netlink?id=" + id_i + "&vqSessionId=" + context_i->accessToken_i;
}

void HTMLPlotMath::onSetNetLink(const std::string&) {
  if (!setNetLink_i->get()) return;
  const std::string link = netLink();
  if (!link.empty()) netLink_i->setIfChanged(link);
}

// ---- A row -------------------------------------------------------------------

HTMLMathRowBase::HTMLMathRowBase(const std::string& id, const std::string& tabId, SessionContext* context,
                                 MathSource source, std::uint64_t operation, const std::string& wavePath)
    : HTMLPlotMath(id, "double", tabId, context), source_i(source), operation_i(operation), wavePath_i(wavePath) {
  tabId_i = tabId;
}

HTMLMathRowBase::~HTMLMathRowBase() {
  for (const auto& child : children_i) child->unregisterIds();
  children_i.clear();
  detachAll();
}

void HTMLMathRowBase::init() {
  Pather p("tab", tabId_i);
  p.arg("row", id_i);
  const LocalCallback none;
  rowOperation_i = std::make_shared<LocalParameterInt>(context_i, 0);
  subscribe<HTMLMathRowBase>(rowOperation_i, p.str("/local/$row$/pmathrowopsel"),
                             &HTMLMathRowBase::onChangeRowOperationSel);
  rowUpdate_i = std::make_shared<LocalParameterBool>(context_i, false);
  subscribe(rowUpdate_i, p.str("/local/$tab$/math/update"), none);
  rowDelimiter_i = std::make_shared<LocalParameterString>(context_i, ",");
  subscribe(rowDelimiter_i, "/local/csvdelimiter", none);
  rawValue_i = std::make_shared<LocalParameterString>(context_i, "");
  subscribe(rawValue_i, p.str("/local/$row$/rawvalue"), none);
  rawUnit_i = std::make_shared<LocalParameterString>(context_i, "");
  subscribe(rawUnit_i, p.str("/local/$row$/rawunit"), none);
  pointsParameter_i = std::make_shared<LocalParameterInt>(context_i, 1);
  subscribe(pointsParameter_i, p.str("/local/$row$/points"), none);
  descriptionParameter_i = std::make_shared<LocalParameterString>(context_i, "");
  subscribe(descriptionParameter_i, p.str("/local/$row$/description"), none);
  node_i = std::make_shared<LocalParameterString>(context_i, "");
  subscribe(node_i, p.str("/local/$row$/node"), none);
  unitChange_i = std::make_shared<LocalParameterBool>(context_i, false);
  subscribe<HTMLMathRowBase>(unitChange_i, "/local/unitchange", &HTMLMathRowBase::onChangeInputScalingUnit);
  createWidgets();
}

void HTMLMathRowBase::createWidgets() {
  Pather p("row", id_i);
  p.arg("plot", plotId());
  const auto place = [this](const std::shared_ptr<HTMLObjectBase>& widget, const std::vector<std::string>& paths) {
    widget->setIndex(index_i);
    widget->init();
    addChild(widget, paths);
  };
  select_i = std::make_shared<HTMLObjectSelect>(p.str("$row$op"), "string", tabId_i, context_i, ConfigRule(),
                                                std::vector<std::string>{});
  place(select_i, {p.str("/local/$row$/pmathrowopsel")});
  const auto edit = [&](const std::string& id, const char* type) {
    return std::make_shared<impl::HTMLObjectEditModule>(p.str(id), type, tabId_i, context_i);
  };
  value_i = edit("$row$val", "string");
  place(value_i, {});
  unit_i = edit("$row$unit", "string");
  place(unit_i, {});

  const auto& results = mathResultTable(source_i);
  const bool counted = std::any_of(results.begin(), results.end(), [](const MathProp& r) { return r.key == "count"; });
  points_i = edit("$row$pts", "int");
  if (counted) {
    const std::string countPath = "/local/" + plotId() + mathSourcePath(source_i) + wavePath_i + "/count";
    place(points_i, {countPath});
    pointsParameter_i->addPath(countPath);
    pointsParameter_i->activateSubscriptions();
  } else {
    place(points_i, {p.str("/local/$row$/points")});
  }
  description_i = edit("$row$desc", "string");
  place(description_i, {p.str("/local/$row$/description")});
  const std::string alias = "/local/" + plotId() + wavePath_i + kSuffixNodeAlias;
  waveName_i = edit("$row$node", "string");
  place(waveName_i, {alias});
  node_i->deactivateSubscriptions();
  node_i->removePath(p.str("/local/$row$/node"));
  node_i->addPath(alias);
  node_i->activateSubscriptions();
  if (hasListener(*context_i, alias)) node_i->set(context_i->paths_i.getString(alias));

  SelectOptions options;
  forEachOperation(source_i, [&](std::uint64_t i, const MathResultInfo& result) {
    options.push_back(
        std::make_shared<HTMLObjectSelectOption>(std::to_string(i), result.label, false, i == operation_i));
  });
  // An operation the select does not offer ("count") selects nothing, so
  // the select writes nothing: the row waits for the user's choice.
  awaitingChoice_i = std::none_of(options.begin(), options.end(), [](const auto& o) { return o->isSelected(); });
  select_i->setOptions(options, false);
}

void HTMLMathRowBase::onChangeRowOperationSel(const std::string&) {
  // The first publication of a new path carries the parameter's default,
  // not a choice: a row restored with "count" keeps its operation.
  if (awaitingChoice_i) {
    awaitingChoice_i = false;
    return;
  }
  operation_i = static_cast<std::uint64_t>(rowOperation_i->get());
  updateNodePath();
}

void HTMLMathRowBase::onChangeInputScalingUnit(const std::string&) {
  if (unitChange_i->get()) unit_i->invalidate();
}

std::string HTMLMathRowBase::nodePath() const {
  const auto& results = mathResultTable(source_i);
  if (operation_i >= results.size()) {
    VQLOG(warning) << "No defined math properties for operation with index " << operation_i;
    return "";
  }
  return "/local/" + plotId() + mathSourcePath(source_i) + wavePath_i + "/" + results[operation_i].key;
}

void HTMLMathRowBase::rebind(SubscriberBase& object, const std::string& from, const std::string& to) {
  object.deactivateSubscriptions();
  object.removePath(from);
  object.addPath(to);
  object.activateSubscriptions();
}

void HTMLMathRowBase::copyRaw(LocalParameterString& parameter, const std::string& path) {
  parameter.setIfChanged(context_i->paths_i.getString(path));
}

void HTMLMathRowBase::updateNodePath() {
  const std::string next = nodePath();
  if (next.empty()) return;
  const std::string& old = nodePath_i;
  rebind(*value_i, old + kSuffixValue, next + kSuffixValue);
  value_i->invalidate();
  rebind(*rawValue_i, old + kSuffixRawValue, next + kSuffixRawValue);
  if (hasListener(*context_i, next + kSuffixValue)) copyRaw(*rawValue_i, next + kSuffixRawValue);
  rebind(*unit_i, old + kSuffixUnit, next + kSuffixUnit);
  unit_i->invalidate();
  rebind(*rawUnit_i, old + kSuffixRawUnit, next + kSuffixRawUnit);
  if (hasListener(*context_i, next + kSuffixRawUnit)) copyRaw(*rawUnit_i, next + kSuffixRawUnit);
  descriptionParameter_i->setIfChanged(mathResultTable(source_i)[operation_i].description);
  rowUpdate_i->set(true);
  nodePath_i = next;
}

std::string HTMLMathRowBase::operationLabel() const {
  const auto option = select_i ? select_i->findOption(std::to_string(operation_i)) : nullptr;
  return option ? option->getLabel() : "";
}

std::string HTMLMathRowBase::writeRowHtml() const {
  Pather p("row", id_i);
  const auto cell = [&](const char* pattern) { return escapeXml(p.str(pattern)); };
  // Descriptions and node aliases are paths a page can set, and aliases
  // come from device names: text, never markup.
  // Reached by Tab: Enter or Space picks the row, as a click does.
  std::string html = "<tr class=\"selectable\" tabindex=\"0\" aria-selected=\"false\" id=\"" + escapeXml(id_i) + "\">";
  html += "<td id=\"" + cell("$row$sig") + "\">" + escapeXmlText(mathSourceLabel(source_i)) + "</td>";
  html += "<td><div class=\"select-wrap br-arrow w100p\"><select id=\"" + cell("$row$op") + "\" data-vqpath=\"" +
          cell("/local/$row$/pmathrowopsel") + "\" class=\"w100p\"></select><label>" + escapeXmlText(operationLabel()) +
          "</label></div></td>";
  html += "<td class=\"innertext num\" id=\"" + cell("$row$val") + "\" data-vqclass=\"input_string\"></td>";
  html += "<td class=\"innertext\" id=\"" + cell("$row$unit") + "\" data-vqclass=\"input_string\"></td>";
  html += "<td class=\"innertext num\" id=\"" + cell("$row$pts") + "\"></td>";
  html += "<td class=\"innertext\" id=\"" + cell("$row$desc") + "\">" + escapeXmlText(descriptionParameter_i->get()) +
          "</td>";
  html += "<td class=\"innertext\" id=\"" + cell("$row$node") + "\">" + escapeXmlText(node_i->get()) + "</td></tr>";
  return html;
}

std::string HTMLMathRowBase::exportLine() const {
  const std::string d = rowDelimiter_i->get() + " ";
  return mathSourceLabel(source_i) + d + operationLabel() + d + rawValue_i->get() + d + rawUnit_i->get() + d +
         std::to_string(pointsParameter_i->get()) + d + descriptionParameter_i->get() + d + node_i->get() + "\r\n";
}

void HTMLMathRowBase::saveSettings(ptree& tree) {
  tree.put("signal", source_i);
  tree.put("operation", operation_i);
  std::string wave = wavePath_i;
  replaceFirst(wave, context_i->device_i.deviceSerial(), "${dev}");
  replaceFirst(wave, "/" + tabId_i + "/", "/${tab}/");
  tree.put("wave", wave);
}

void HTMLMathRowBase::detachAll() {
  for (const auto& widget : std::initializer_list<std::shared_ptr<HTMLObjectBase>>{select_i, value_i, unit_i, points_i,
                                                                                   description_i, waveName_i}) {
    if (widget) widget->deactivateSubscriptions();
  }
  for (const auto& parameter : std::initializer_list<std::shared_ptr<LocalParameterBase>>{
           rowOperation_i, rowUpdate_i, rowDelimiter_i, rawValue_i, rawUnit_i, pointsParameter_i,
           descriptionParameter_i, node_i, unitChange_i}) {
    if (parameter) parameter->deactivateSubscriptions();
  }
}

}  // namespace detail
}  // namespace norvex
