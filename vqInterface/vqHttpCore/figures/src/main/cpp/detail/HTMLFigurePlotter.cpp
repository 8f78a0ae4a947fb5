#include "detail/HTMLFigurePlotter.hpp"

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "DeviceSelectOptions.hpp"
#include "Escape.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLObjectSelect.hpp"
#include "HTMLPresetsWithTree.hpp"
#include "LogText.hpp"
#include "Pather.hpp"
#include "PlotMathLookup.hpp"
#include "ResponseChunk.hpp"
#include "SVGPlotPlotter.hpp"
#include "SelectionSet.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "detail/HTMLSignalGrouping.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <set>
#include <vector>

namespace norvex {
namespace impl {

namespace pt = boost::property_tree;

namespace {

constexpr char kPreset[] = "/local/$tab$/preset";
constexpr char kSignalSelect[] = "/local/$tab$/signalselect";
constexpr char kPresetChanged[] = "/local/$tab$/presetchanged";
constexpr char kSignalToAdd[] = "/local/$tab$/signaltoadd";
constexpr char kChannelToAdd[] = "/local/$tab$/channeltoadd";
constexpr char kSignalAdd[] = "/local/$tab$/signaladd";
constexpr char kGroupSelect[] = "/local/$tab$/groupselect";
constexpr char kSignalDelete[] = "/local/$tab$/signaldelete";
constexpr char kSignalActive[] = "/local/$tab$/signalactive";
constexpr char kCtrlTabSel[] = "/local/$tab$/ctrltabsel";
constexpr char kRun[] = "/local/$tab$/run";
constexpr char kWindow[] = "/local/buffersize";
constexpr char kChannelPlace[] = "_channel_";

// Split at every ",", empty items kept; an empty text gives no item.
std::vector<std::string> splitEntries(const std::string& text) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  boost::algorithm::split(items, text, boost::algorithm::is_any_of(","), boost::algorithm::token_compress_off);
  return items;
}

std::set<std::string> selectionSet(const std::string& text) {
  return detail::tokenizeToSetIfAny(text, boost::algorithm::is_any_of(","), boost::algorithm::token_compress_off);
}

std::string joined(const std::set<std::string>& entries) {
  return boost::algorithm::join(std::vector<std::string>(entries.begin(), entries.end()), ",");
}

bool decimalNumber(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string unitKindOfPath(const std::string& path, const std::string& serial) {
  std::vector<std::string> elements;
  boost::algorithm::split(elements, path, boost::algorithm::is_any_of("/"), boost::algorithm::token_compress_on);
  elements.erase(std::remove(elements.begin(), elements.end(), std::string()), elements.end());
  if (elements.size() >= 2 && elements[0] == serial) return elements[1];
  return std::string();
}

HTMLFigurePlotter::HTMLFigurePlotter(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                                     SessionContext* context)
    : HTMLFigureBase("Plotter", id, valueFormat, parentId, context) {
  plot_i = std::make_shared<SVGPlotPlotter>(id_i + "p0", "svg", id_i, this, context_i);
  plot_i->init();
  mainPlot_i = plot_i;
  addChild(plot_i);
}

HTMLFigurePlotter::~HTMLFigurePlotter() = default;

template <typename Parameter, typename Value>
void HTMLFigurePlotter::bindPlain(std::shared_ptr<Parameter>& out, const std::string& path, const Value& value) {
  out = std::make_shared<Parameter>(context_i, value);
  out->subscribe(out, path, LocalCallback());
}

void HTMLFigurePlotter::init() {
  Pather macros("tab", id_i);
  macros.arg("device", context_i->device_i.deviceSerial());
  bindPlain(preset_i, macros.str(kPreset), std::string());
  bindPlain(signalSelect_i, macros.str(kSignalSelect), std::string());
  bindBool<HTMLFigurePlotter>(presetChanged_i, macros.str(kPresetChanged), false,
                              &HTMLFigurePlotter::onChangeDemodulatorSignal);
  // "_channel_" is where the channel to add goes.
  bindString<HTMLFigurePlotter>(signalToAdd_i, macros.str(kSignalToAdd),
                                macros.str("/$device$/") + "demods/" + kChannelPlace + "/sample.X",
                                &HTMLFigurePlotter::onChangeSignalToAdd);
  bindPlain(channelToAdd_i, macros.str(kChannelToAdd), std::string("0"));
  bindInt<HTMLFigurePlotter>(signalAdd_i, macros.str(kSignalAdd), 0, &HTMLFigurePlotter::onChangeSignalAdd);
  bindString<HTMLFigurePlotter>(groupSelect_i, macros.str(kGroupSelect), "", &HTMLFigurePlotter::onChangeGroupSelect);
  bindString<HTMLFigurePlotter>(signalDelete_i, macros.str(kSignalDelete), "",
                                &HTMLFigurePlotter::onChangeSignalDelete);
  bindString<HTMLFigurePlotter>(signalActive_i, macros.str(kSignalActive), "",
                                &HTMLFigurePlotter::onChangeSignalActive);
  bindInt<HTMLFigureBase>(ctrlTabSel_i, macros.str(kCtrlTabSel), 0, &HTMLFigureBase::onChangeCtrlTabSel);
  bindInt<HTMLFigurePlotter>(window_i, kWindow, 10, &HTMLFigurePlotter::onChangeWindow);
  bindBool<HTMLFigurePlotter>(run_i, macros.str(kRun), true, &HTMLFigurePlotter::onChangeRunSingle);
}

void HTMLFigurePlotter::onChildrenConstructed() {
  const Pather macros("tab", id_i);
  presets_i = std::make_shared<HTMLPresetsWithTree>(*context_i, "plotter", macros.str(kPreset),
                                                    macros.str(kSignalSelect), macros.str(kPresetChanged),
                                                    id_i + "preset");
  presets_i->init();
  plotMath_i = detail::bindPlotMathOf(*context_i, id_i);
}

void HTMLFigurePlotter::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  // The selection a new tab's preset filled in reaches the plot through
  // "presetchanged" only at the next update, which would write the whole
  // plot a second time: the plot is written once, with its waves.
  onChangeDemodulatorSignal(std::string());
  {
    // The figure's element of the page gives way to one holding the plot's
    // place. In a chunk of its own: inside the page's markup it would stand
    // beside that element under the same id.
    ResponseChunk& own = builder.createResponseChunk();
    HTMLData data(own, id_i, "replace", true);
    const std::string id = escapeXml(id_i);
    own << "<div id=\"" << id << "\" class=\"vq-figure vq-plotter\"><div id=\"" << id << "p0\"></div></div>\n";
  }
  writeChildren(chunk, builder);
}

DAQNodeTree& HTMLFigurePlotter::getDataTree() {
  if (!run_i || run_i->get()) return context_i->pollTree_i;
  return snapshot_i;
}

void HTMLFigurePlotter::onChangeDemodulatorSignal(const std::string&) {
  PathSignalList_t list;
  for (const std::string& item : splitEntries(signalSelect_i->get())) list.emplace_back(item);
  plot_i->setWaveList(list);
}

void HTMLFigurePlotter::onChangeSignalAdd(const std::string&) {
  if (signalAdd_i->get() == 0) return;
  std::string entry = Pather("tab", id_i).expand(signalToAdd_i->get());
  if (entry.find('$') != std::string::npos) {
    VQLOG(warning) << "Signal to add '" << escapeForLog(entry) << "' holds an unknown macro; nothing added.";
    return;
  }
  if (entry.find(kChannelPlace) != std::string::npos) {
    const std::string& channel = channelToAdd_i->get();
    if (!decimalNumber(channel)) {
      VQ_THROW(VQAPIException("Channel to add '" + escapeForLog(channel) + "' is not a channel number."));
    }
    boost::algorithm::replace_all(entry, kChannelPlace, channel);
  }
  std::set<std::string> entries = selectionSet(signalSelect_i->get());
  if (!entries.insert(entry).second) return;
  signalSelect_i->setIfChanged(joined(entries));
}

void HTMLFigurePlotter::onChangeSignalDelete(const std::string&) {
  std::set<std::string> entries = selectionSet(signalSelect_i->get());
  std::size_t erased = 0;
  for (const std::string& signal : detail::removedSignals(signalDelete_i->get())) erased += entries.erase(signal);
  if (erased == 0) return;
  signalSelect_i->set(joined(entries));
}

void HTMLFigurePlotter::onChangeSignalActive(const std::string&) {
  const std::vector<std::string> items = splitEntries(signalActive_i->get());
  if (items.size() < 2) return;
  plot_i->setWaveActive(items[0], items[1] == "true");
}

void HTMLFigurePlotter::onChangeGroupSelect(const std::string&) { plot_i->selectSignal(groupSelect_i->get()); }

void HTMLFigurePlotter::onChangeWindow(const std::string&) {
  const double w = static_cast<double>(window_i->get());
  plot_i->xLimit().fullRange(-w, 0);
}

void updateChannelSelect(SessionContext& context, const std::string& figureId, const std::string& signalTemplate,
                         const std::string& channel, const std::string& figureClass) {
  std::shared_ptr<HTMLObjectSelect> select;
  try {
    select = std::dynamic_pointer_cast<HTMLObjectSelect>(context.ids_i.get(figureId + "channelselect"));
  } catch (const std::exception& e) {
    VQLOG(warning) << "Caught exception in " << figureClass << " " << escapeForLog(e.what());
  }
  if (!select) return;
  const std::string kind = unitKindOfPath(signalTemplate, context.device_i.deviceSerial());
  if (!kind.empty()) {
    if (!decimalNumber(channel)) {
      VQ_THROW(VQAPIException("Channel to add '" + escapeForLog(channel) + "' is not a channel number."));
    }
    const auto index = boost::lexical_cast<std::size_t>(channel);
    SelectOptions options = unitOptions(context.device_i, getFeatureEnum(kind), index);
    select->setOptions(options, true);
  }
  select->invalidate();
}

void HTMLFigurePlotter::onChangeSignalToAdd(const std::string&) {
  updateChannelSelect(*context_i, id_i, signalToAdd_i->get(), channelToAdd_i->get(), "HTMLFigurePlotter");
}

void HTMLFigurePlotter::onChangeRunSingle(const std::string&) {
  if (run_i->get()) return;
  context_i->pollTree_i.copyTo(snapshot_i);
}

void HTMLFigurePlotter::saveSettings(pt::ptree& node) {
  HTMLFigureBase::saveSettings(node);
  node.put("preset", preset_i->get());
  node.put("bufferSize", window_i->get());
  pt::ptree& plot = node.put_child("plot", pt::ptree());
  plot_i->saveSettings(plot);
  if (plotMath_i) plotMath_i->saveSettings(node);
}

void HTMLFigurePlotter::loadSettings(const pt::ptree& node, int version) {
  HTMLFigureBase::loadSettings(node, version);
  preset_i->set(node.get_optional<std::string>("preset").value_or(preset_i->get()));
  if (version <= 2 && preset_i->get() == "man") {
    const std::string old = node.get_optional<std::string>("signalSelect").value_or(signalSelect_i->get());
    std::vector<std::string> listed;
    context_i->connection_i.listNodes("/", 7, listed);
    for (std::string& path : listed) boost::algorithm::to_lower(path);
    const std::set<std::string> known(listed.begin(), listed.end());
    const std::string serial = context_i->device_i.deviceSerial();
    std::vector<std::string> kept;
    for (std::string entry : splitEntries(old)) {
      boost::algorithm::replace_all(entry, "${dev}", serial);
      if (known.count(entry.substr(0, entry.find('.'))) != 0) kept.push_back(entry);
    }
    signalSelect_i->set(boost::algorithm::join(kept, ","));
  }
  window_i->set(node.get_optional<std::int64_t>("bufferSize").value_or(window_i->get()));
  static const pt::ptree kNone;
  plot_i->loadSettings(node.get_child("plot", kNone), version);
  if (version >= 3) {
    std::vector<std::string> entries;
    for (const PathSignalPair& pair : plot_i->waveList()) entries.push_back(pair.toString());
    signalSelect_i->set(boost::algorithm::join(entries, ","));
  }
  // Last: a row that does not parse ends the restore.
  if (plotMath_i) plotMath_i->loadSettings(node, version);
}

}  // namespace impl
}  // namespace norvex
