// The page root's share of a settings file: its keys, the preferences, the
// page columns and the streamed nodes (device serial written as "${dev}", so
// that a file saved with one device loads with another); the preferences
// file and the last session's file.

#include "AsciiCase.hpp"
#include "HTMLObjectRoot.hpp"

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLLayout.hpp"
#include "LogText.hpp"
#include "ModuleAccessor.hpp"
#include "Pather.hpp"
#include "SessionContext.hpp"
#include "Settings.hpp"
#include "Subscriber.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"
#include "vqAPI.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <ctime>
#include <set>

namespace norvex {

namespace pt = boost::property_tree;

namespace {

const char* const kDeviceMacro = "${dev}";
// A key of the settings, or the value the parameter has.
std::int64_t savedOr(const pt::ptree& tree, const std::string& key, std::int64_t current) {
  return tree.get_optional<std::int64_t>(key).value_or(current);
}

std::string outAmpKey(std::size_t index) {
  return Pather("sigoutindex", std::to_string(index)).str("outamp$sigoutindex$Select");
}

}  // namespace

std::vector<HTMLObjectRoot::IntegerSetting> HTMLObjectRoot::integerSettings() const {
  return {{"sigincol", columns_i.sigInCol_i.get()},
          {"sigoutcol", columns_i.sigOutCol_i.get()},
          {"outampcol", columns_i.outAmpCol_i.get()},
          {"trigcol", columns_i.trigCol_i.get()},
          {"phasecol", columns_i.phaseCol_i.get()},
          {"devmonitorcol", columns_i.devMonCol_i.get()},
          {"devstatcol", columns_i.devStatCol_i.get()},
          {"auxoutprogcol", columns_i.auxOutProgCol_i.get()},
          {"cfgsessioncol", columns_i.cfgSessionCol_i.get()},
          {"modgencol", columns_i.modGenCol_i.get()},
          {"tcbw", tcbw_i.get()},
          {"streamingfileformat", recording_i.fileFormat()}};
}

void HTMLObjectRoot::saveSettings(pt::ptree& uiSettings) {
  HTMLObjectBase::saveSettings(uiSettings);
  preferences_i.savePreferences(uiSettings);
  for (const auto& key : integerSettings()) uiSettings.put(key.first, key.second->get());
  for (std::size_t n = 0; n < outAmpSel_i.size(); ++n) uiSettings.put(outAmpKey(n), outAmpSel_i[n]->get());
  uiSettings.put("streamingNodes", recording_i.nodesForFile(context_i->device_i.deviceSerial(), kDeviceMacro));
  pt::ptree& columns = uiSettings.add_child("columns", pt::ptree());
  for (const auto& child : children_i) {
    if (dynamic_cast<impl::HTMLColumn*>(child.get()) != nullptr) {
      child->saveSettings(columns.add_child("column", pt::ptree()));
    }
  }
}

void HTMLObjectRoot::loadSettings(const pt::ptree& uiSettings, int format) {
  HTMLObjectBase::loadSettings(uiSettings, format);
  for (const auto& key : integerSettings()) {
    LocalParameterInt* parameter = key.second;
    parameter->set(savedOr(uiSettings, key.first, parameter->get()));
  }
  for (std::size_t n = 0; n < outAmpSel_i.size(); ++n) {
    outAmpSel_i[n]->set(savedOr(uiSettings, outAmpKey(n), outAmpSel_i[n]->get()));
  }

  const pt::ptree& columns = uiSettings.get_child("columns");
  Children next;
  std::uint64_t counter = 0;
  for (const auto& entry : columns) {
    std::string columnId;
    do {
      columnId = "c" + std::to_string(counter++);
    } while (context_i->ids_i.has(columnId));
    auto column = std::make_shared<impl::HTMLColumn>(columnId, id_i, context_i);
    column->init();
    addChild(column);
    column->loadSettings(entry.second, format);
    next.insert(column);
  }
  for (const auto& child : children_i) {
    if (dynamic_cast<impl::HTMLColumn*>(child.get()) == nullptr) next.insert(child);
  }
  children_i.swap(next);

  // Only the nodes the data server has: the file may come from another
  // device or server.
  std::vector<std::string> listed;
  context_i->connection_i.listNodes("/", VQ_LIST_RECURSIVE | VQ_LIST_ABSOLUTE | VQ_LIST_LEAVES_ONLY, listed);
  std::set<std::string> known;
  for (const std::string& path : listed) known.insert(lowerAscii(path));
  const std::string saved = uiSettings.get<std::string>("streamingNodes", recording_i.nodesText());
  recording_i.restoreNodes(saved, context_i->device_i.deviceSerial(), kDeviceMacro, known);

  onResize(width_i, height_i);
  // The layout is written anew. The initial page's objects stand in
  // elements outside it, which the browser keeps with what they show: they
  // send what the load changed, not all again (a start would send the
  // recorded nodes' tree twice).
  markChanged();
  const auto& kept = page_i.objects();
  for (const auto& child : children_i) {
    if (std::find(kept.begin(), kept.end(), child) == kept.end()) child->invalidate();
  }
}

}  // namespace norvex
