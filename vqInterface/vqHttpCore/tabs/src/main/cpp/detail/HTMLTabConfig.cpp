/*
 * Keeps the chosen settings file name, the list of files in the settings folder and the two
 * include switches in step. A typed, picked or loaded name ends up in settingsFile_i, and
 * chooseListed then marks the matching entry. A DirWatcher triggers a parameter on the tab's
 * settingsupdate path, where onSettingsFileUpdate reads the folder again. init starts the watcher
 * and the destructor stops it.
 */
#include "detail/HTMLTabConfig.hpp"

#include "DialogRows.hpp"
#include "DirWatcher.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLObjectSelect.hpp"
#include "ResponseChunk.hpp"
#include "SessionContext.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>

namespace norvex {
namespace detail {

namespace {

// Serves as the starting name and as the replacement for "default_ui" in nameOfLoaded.
const char* const kDefaultName = "settings";
const char* const kSessionPrefix = "last_session_";

std::shared_ptr<HTMLObjectSelectOptionBase> option(const std::string& name, bool selected) {
  return std::make_shared<HTMLObjectSelectOption>(name, name, false, selected);
}

// The files of the folder only, `current` selected: a name not saved yet
// is no file to pick.
SelectOptions fileOptions(const std::vector<std::string>& names, const std::string& current) {
  SelectOptions options;
  for (const std::string& name : names) options.push_back(option(name, name == current));
  return options;
}

}  // namespace

HTMLTabConfig::HTMLTabConfig(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                             SessionContext* context)
    : HTMLFigureBase("Config", id, valueFormat, parentId, context),
      settingsFile_i(std::make_shared<LocalParameterString>(context, kDefaultName)),
      selectedFile_i(std::make_shared<LocalParameterString>(context, kDefaultName)),
      includeDevice_i(std::make_shared<LocalParameterBool>(context, true)),
      includeUi_i(std::make_shared<LocalParameterBool>(context, true)),
      settingsUpdate_i(std::make_shared<LocalParameterThreadSync>(context)),
      watcherSignal_i(std::make_shared<LocalParameterThreadSync>(context)) {
  // Uses the same path that init gives to settingsUpdate_i, so a trigger from the watcher leads to
  // onSettingsFileUpdate.
  watcherSignal_i->subscribe(watcherSignal_i, "/local/" + id_i + "/settingsupdate", LocalCallback());
  // The callback holds its own shared pointer and not the tab, so the parameter it triggers stays
  // alive as long as the callback does.
  const std::shared_ptr<LocalParameterThreadSync> signal = watcherSignal_i;
  watcher_i = std::make_unique<DirWatcher>(folder(), context->carrier_i, [signal](const std::string& changed) {
    VQLOG(debug) << "Got a directory change on path " << changed;
    signal->trigger();
  });
}

HTMLTabConfig::~HTMLTabConfig() {
  // The watcher's thread ends before the parameter it signals goes.
  if (watcherStarted_i) watcher_i->stop();
}

// Without server properties the folder is empty, which init takes as a reason not to watch.
std::string HTMLTabConfig::folder() const {
  return context_i->props_i != nullptr ? context_i->props_i->settingFolder : std::string();
}

const std::string& HTMLTabConfig::settingsFile() const { return settingsFile_i->get(); }
bool HTMLTabConfig::includeDevice() const { return includeDevice_i->get(); }
bool HTMLTabConfig::includeUi() const { return includeUi_i->get(); }

void HTMLTabConfig::init() {
  using T = HTMLTabConfig;
  subscribe(settingsFile_i, "/local/settingsfile", &T::onChangeSettingsFilename);
  subscribe(selectedFile_i, "/local/settingsfilelist", &T::onChangeSelectedSettingsFile);
  // The two include switches need no handler, because their values are read through includeDevice
  // and includeUi when wanted.
  subscribe(includeDevice_i, "/local/settingsdevice", LocalCallback());
  subscribe(includeUi_i, "/local/settingsui", LocalCallback());
  loadedFile_i = std::make_shared<LocalParameterString>(context_i, "");
  subscribe(loadedFile_i, "/local/loadedsettingsfname", &T::onChangeLoadedFName);
  subscribe(settingsUpdate_i, "/local/" + id_i + "/settingsupdate", &T::onSettingsFileUpdate);
  if (!folder().empty()) {
    watcher_i->start();
    watcherStarted_i = true;
  }
}

void HTMLTabConfig::onChildrenConstructed() {
  fileList_i = std::dynamic_pointer_cast<HTMLObjectSelect>(context_i->ids_i.get(id_i + "settingsfilelist"));
  // If the element is missing as a select box, fileList_i stays null and the other list methods
  // return at once.
  if (!fileList_i) return;
  SelectOptions options = fileOptions(listSettingsFiles(folder()), settingsFile_i->get());
  fileList_i->setOptions(options, true);
}

void HTMLTabConfig::onSettingsFileUpdate(const std::string&) {
  if (!fileList_i) return;
  // The entry selected in the list takes precedence over the settings name, so a folder change
  // does not move the user's choice. With "a" and "b" listed and "b" selected, a new file "c"
  // leaves "b" selected; if "b" itself was deleted, nothing is selected.
  std::string current = settingsFile_i->get();
  for (const auto& o : fileList_i->options()) {
    if (o->isSelected()) {
      current = o->getValue();
      break;
    }
  }
  SelectOptions options = fileOptions(listSettingsFiles(folder()), current);
  fileList_i->setOptions(options, false);
}

void HTMLTabConfig::onChangeSettingsFilename(const std::string&) { chooseListed(settingsFile_i->get()); }

void HTMLTabConfig::onChangeSelectedSettingsFile(const std::string&) {
  settingsFile_i->setIfChanged(selectedFile_i->get());
  // Called directly because setIfChanged does nothing when the picked name equals the current one,
  // and the marks must be right in that case too.
  chooseListed(settingsFile_i->get());
}

void HTMLTabConfig::chooseListed(const std::string& name) {
  if (!fileList_i) return;
  SelectOptions options = fileList_i->options();
  // Clears the other marks in the same pass. A name that is not in the list leaves no entry
  // selected.
  for (const auto& o : options) o->setSelected(o->getValue() == name);
  fileList_i->setOptions(options, false);
}

// Strips the session prefix first and compares afterwards, so "last_session_default_ui" becomes
// "default_ui" and then "settings", while "last_session_abc" becomes "abc".
std::string HTMLTabConfig::nameOfLoaded(const std::string& loaded) {
  std::string name = loaded;
  if (boost::algorithm::starts_with(name, kSessionPrefix)) name.erase(0, std::string(kSessionPrefix).size());
  return name == "default_ui" ? std::string(kDefaultName) : name;
}

void HTMLTabConfig::onChangeLoadedFName(const std::string&) {
  settingsFile_i->setIfChanged(nameOfLoaded(loadedFile_i->get()));
}

std::vector<std::string> HTMLTabConfig::listSettingsFiles(const std::string& folder) {
  std::vector<SettingsRow> rows;
  std::vector<std::string> names;
  // A folder that cannot be read gives an empty list.
  if (!readSettingsFolderLogged(folder, rows)) return names;
  // Cuts the last four characters, so a file name of ten characters is listed by its first six.
  // The rows are expected to hold names with an ending of that length.
  for (const SettingsRow& row : rows) names.push_back(row.file.substr(0, row.file.size() - 4));
  std::sort(names.begin(), names.end());
  return names;
}

void HTMLTabConfig::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  // The fragment stays in scope until the children have been written, so they are output within
  // its lifetime.
  HTMLData fragment(chunk, id_i, "replace", true);
  writeChildren(chunk, builder);
}

}  // namespace detail
}  // namespace norvex
