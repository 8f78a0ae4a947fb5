// A plot's share of the settings file, its data download (header lines, a
// column line, the shown waves' values) and its figure download (a
// standalone SVG document of the plot as drawn).

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "Escape.hpp"
#include "FormatDouble.hpp"
#include "SVGFigureDocument.hpp"
#include "SVGPlotBase.hpp"
#include "SessionContext.hpp"
#include "WebUIConfig.hpp"

#include <boost/algorithm/string.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cctype>

namespace norvex {
namespace {

using boost::property_tree::ptree;

// Saving and loading walk these two lists side by side, so an entry has to be added to both at the
// same position.
const char* const kIntKeys[] = {"xscaling", "xmapping", "yscaling", "ymapping", "xCursorMode", "yCursorMode"};
const SVGPlotBase::AxisParameter kIntParameters[] = {SVGPlotBase::kScalingX,    SVGPlotBase::kMappingX,
                                                     SVGPlotBase::kScalingY,    SVGPlotBase::kMappingY,
                                                     SVGPlotBase::kCursorModeX, SVGPlotBase::kCursorModeY};

// Turns the character entities used in units into plain text for the download: "m/s&#178;" becomes
// "m/s^2". Entities not listed here pass through unchanged. The unit is taken by value, so the
// limit keeps its own form.
std::string plainUnit(std::string unit) {
  boost::replace_all(unit, "&#8201;", " ");
  boost::replace_all(unit, "&#178;", "^2");
  boost::replace_all(unit, "&#179;", "^3");
  boost::replace_all(unit, "&#956;", "u");
  return unit;
}

const ptree& childOrEmpty(const ptree& tree, const char* key) {
  static const ptree empty;
  const auto child = tree.get_child_optional(key);
  return child ? *child : empty;
}

// A module "Scope" gives "meas_scope_" followed by the time. The cast to unsigned char is needed
// because tolower() is undefined for negative values, which a plain char can hold.
std::string fileStem(const std::string& module, const boost::posix_time::ptime& now) {
  std::string lower = module;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "meas_" + lower + "_" + formatTime(now, true);
}

}  // namespace

void SVGPlotBase::saveSettings(ptree& tree) {
  HTMLObjectBase::saveSettings(tree);
  tree.put("plotAlias", plotAlias_i);
  xLimit_i.saveSettings(tree.put("hLimit", ""));
  yLimit_i.saveSettings(tree.put("vLimit", ""));
  for (std::size_t i = 0; i < 6; ++i) tree.put(kIntKeys[i], params_i[kIntParameters[i]]->get());
  tree.put("histogram", histogramEnable_i->get());
  hCursor0_i->saveSettings(tree);
  hCursor1_i->saveSettings(tree);
  vCursor0_i->saveSettings(tree);
  vCursor1_i->saveSettings(tree);
  // Without a group list no "groups" node is written, and loading then keeps the groups in place.
  // An empty list does write the node, and loading it clears the groups.
  if (signalGroups_i) {
    ptree& groups = tree.add_child("groups", ptree());
    const std::string serial = context_i->device_i.deviceSerial();
    const std::string tab = figure_i != nullptr ? figure_i->figureId() : eventHandler_i;
    // add_child() appends, so each group gets a "group" node of its own; put_child() would replace
    // the previous one.
    for (const auto& group : *signalGroups_i) group.saveSettings(groups.add_child("group", ptree()), serial, tab);
  }
  tree.put("selectedGroup", selectedGroup_i);
}

void SVGPlotBase::loadSettings(const ptree& tree, int version) {
  HTMLObjectBase::loadSettings(tree, version);
  // Values of the wrong type count as missing.
  if (const auto alias = tree.get_optional<std::string>("plotAlias")) plotAlias_i = *alias;
  xLimit_i.loadSettings(childOrEmpty(tree, "hLimit"));
  yLimit_i.loadSettings(childOrEmpty(tree, "vLimit"));
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& parameter = params_i[kIntParameters[i]];
    // The current value serves as the default, so an incomplete file changes only what it
    // contains.
    parameter->set(tree.get_optional<std::int64_t>(kIntKeys[i]).value_or(parameter->get()));
  }
  histogramEnable_i->setIfChanged(tree.get_optional<bool>("histogram").value_or(histogramEnable_i->get()));
  hCursor0_i->loadSettings(tree, version);
  hCursor1_i->loadSettings(tree, version);
  vCursor0_i->loadSettings(tree, version);
  vCursor1_i->loadSettings(tree, version);
  if (version < 3) return;
  // A plot saved before it had groups wrote none: then there is nothing to
  // restore, and the waves and groups it shows now stay.
  const auto savedGroups = tree.get_child_optional("groups");
  if (!savedGroups) return;

  // Everything that can fail is read before the plot's lists change.
  std::vector<std::string> nodes;
  context_i->connection_i.listNodes("/", 7, nodes);
  for (auto& node : nodes) boost::to_lower(node);
  const std::string serial = context_i->device_i.deviceSerial();
  const std::string tab = figure_i != nullptr ? figure_i->figureId() : eventHandler_i;
  const std::size_t colours = colourCount();
  SignalGroupList loaded;
  PathSignalList_t list;
  for (const auto& child : *savedGroups) {
    SignalGroup group;
    // The group starts from the plot's limit on the axis that the waves do not share. This comes
    // before loading, so saved values can still replace it.
    group.limit_i.updateFrom(groupAxis_i == 1 ? xLimit_i : yLimit_i);
    group.loadSettings(child.second, version, serial, tab, nodes);
    SignalGroup::Members members;
    // Elements of the set cannot be changed in place, so recoloured copies go into a new set that
    // replaces the old one afterwards.
    for (PathSignalPair member : group.signals_i) {
      // The index runs on across the groups and wraps around. If the first group has 3 members,
      // the second starts at 3; with 8 colours the ninth signal is back at 0. The number of
      // colours must not be zero.
      member.colorIndex = list.size() % colours;
      members.insert(member);
      list.push_back(member);
    }
    group.signals_i.swap(members);
    // Derived afresh from the members that were loaded, so the flag agrees with them.
    group.hasActive_i = std::any_of(group.signals_i.begin(), group.signals_i.end(),
                                    [](const PathSignalPair& member) { return member.active; });
    group.pngState_i.reset();
    loaded.push_back(std::move(group));
  }
  // The group list object stays: the raster renderer shares it.
  ensureGroupList();
  signalGroups_i->swap(loaded);
  // rebuildWaves() works from waveList_i, so the new list has to be in place first.
  waveList_i.swap(list);
  rebuildWaves();
  // Each group takes the limit of the first wave in waves_i that belongs to it. A group without
  // such a wave keeps the limit it was loaded with.
  for (auto& group : *signalGroups_i) {
    for (const auto& wave : waves_i) {
      if (group.signals_i.count(wave->pair()) == 0) continue;
      group.limit_i.updateFrom(wave->limit());
      break;
    }
  }
  // Selecting waits until groups and waves exist. If nothing was saved, the present selection is
  // applied again.
  selectSignal(tree.get_optional<std::string>("selectedGroup").value_or(selectedGroup_i));
  onGroupsChanged();
}

void SVGPlotBase::saveData(std::ostream& out, std::string& extension, std::string& name) {
  writeTextHeader(kindName_i, id_i, *context_i, out, extension, name);
  writeTextData(*this, out);
}

void SVGPlotBase::saveFigure(std::ostream& out, std::string& extension, std::string& name) {
  writeFigureFile(nullptr, *this, kindName_i, id_i, *context_i, out, extension, name);
}

// Sets the file name and extension and writes the header lines, each starting with a percent sign.
// The clock is read once, so the time in the name and the one in the header agree.
void SVGPlotBase::writeTextHeader(const std::string& module, const std::string& id, SessionContext& context,
                                  std::ostream& out, std::string& extension, std::string& name) {
  const boost::posix_time::ptime now = boost::posix_time::second_clock::local_time();
  name = fileStem(module, now);
  extension = "txt";
  out << "% Module: " << module << ", ID: " << id << "\r\n";
  out << "% Device: " << context.device_i.deviceSerial() << "\r\n";
  out << "% Time: " << formatTime(now, false) << "\r\n";
}

void SVGPlotBase::writeTextData(SVGPlotBase& plot, std::ostream& out) {
  const Limit horizontal = plot.xLimit_i;
  const Limit vertical = plot.yLimit_i;
  out << "% " << horizontal.label() << " (" << plainUnit(horizontal.unit()) << "), " << vertical.label() << " ("
      << plainUnit(vertical.unit()) << ")\r\n";
  plot.writeWaveTextData(out);
}

void SVGPlotBase::writeWaveTextData(std::ostream& out) {
  for (const auto& wave : waves_i) {
    // Waves that are not attached are left out of the download.
    if (wave->attached()) wave->writeTextData(out);
  }
}

// Builds the whole document in a chunk and copies it to `out` at the end, so an exception while
// drawing leaves `out` without a partial file. With a second plot the two are stacked: heights 400
// and 150 give a document of 550, and the second plot starts at y = 400.
void SVGPlotBase::writeFigureFile(SVGPlotBase* second, SVGPlotBase& plot, const std::string& module, const std::string&,
                                  SessionContext& context, std::ostream& out, std::string& extension,
                                  std::string& name) {
  const boost::posix_time::ptime now = boost::posix_time::second_clock::local_time();
  name = fileStem(module, now);
  extension = "svg";
  ResponseChunk chunk;
  const std::int64_t height = plot.height() + (second != nullptr ? second->height() : 0);
  // Needed for what its constructor writes; the svg element it opens is closed by hand after the
  // plots.
  SVGFigureDocument head(chunk, plot.width(), height, context.display_i.printTheme, context);
  writeFigurePlot(plot, 0, chunk, context);
  if (second != nullptr) writeFigurePlot(*second, plot.height(), chunk, context);
  chunk << "</svg>\n";
  out << chunk.str();
}

// Draws one plot into the document, moved down by `y`. The plot is put into export mode for this
// and returned to screen mode on every way out, exceptions included.
void SVGPlotBase::writeFigurePlot(SVGPlotBase& plot, std::int64_t y, ResponseChunk& chunk, SessionContext&) {
  struct ScreenState {
    SVGPlotBase& plot;
    ~ScreenState() {
      // Invalidated again, so that the next screen update draws the plot anew and not in its
      // export form.
      plot.invalidate();
      plot.figureExport_i = false;
      plot.renderFlags_i.exportingFigure = false;
      plot.renderFlags_i.interactive = true;
      plot.applySelectedGroup();
    }
  };
  plot.invalidate();
  // Created before the first flag changes, so a failure in any later step also restores the screen
  // state.
  ScreenState restore{plot};
  plot.figureExport_i = true;
  plot.renderFlags_i.exportingFigure = true;
  plot.renderFlags_i.interactive = false;
  plot.applySelectedGroup();
  chunk << "<g id=\"" << escapeXml(plot.id_i) << "\" transform=\"translate(0," << y << ")\">";
  // The children write into this document, not into data elements of
  // their own.
  chunk.dataAcquire();
  // Destroyed before `restore`, so the chunk is released first and the plot goes back to screen
  // mode after that.
  struct Release {
    ResponseChunk& chunk;
    ~Release() { chunk.dataRelease(); }
  } release{chunk};
  ResponseBuilder builder(false);
  plot.writeBackground(chunk, builder);
  // An exception skips this closing tag, but then writeFigureFile() never copies the chunk to its
  // output.
  chunk << "</g>";
}

}  // namespace norvex
