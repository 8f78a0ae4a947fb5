#pragma once
// The configuration tab: the settings files of the user settings folder in a
// select list that follows the folder through a watcher, and the local
// paths the page root reads when it saves or loads a settings file (file
// name, whether device and UI settings are included, the file loaded last).
// Only regular ".xml" files directly in the folder are read, never through a
// link and never above the size cap; a folder that cannot be read counts as
// a missing one.

#include "HTMLFigureBase.hpp"

#include <memory>
#include <string>
#include <vector>

namespace norvex {

class DirWatcher;
class HTMLObjectSelect;
struct WebServerProperties;

namespace detail {

class HTMLTabConfig : public HTMLFigureBase {
public:
  HTMLTabConfig(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                SessionContext* context);
  ~HTMLTabConfig() override;

  void init() override;
  void onChildrenConstructed() override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void saveSettings(boost::property_tree::ptree&) override {}
  void loadSettings(const boost::property_tree::ptree&, int) override {}

  // ---- Change handlers
  void onChangeSettingsFilename(const std::string& path);
  void onChangeSelectedSettingsFile(const std::string& path);
  void onChangeLoadedFName(const std::string& path);
  void onSettingsFileUpdate(const std::string& path);

  // The names (file names less ".xml") of the settings files of the folder,
  // sorted; none, with a warning, when the folder is missing or unreadable.
  static std::vector<std::string> listSettingsFiles(const std::string& folder);
  // The settings file name a loaded file's name gives: "last_session_" at
  // the start is dropped, "default_ui" is "settings".
  static std::string nameOfLoaded(const std::string& loaded);

  // ---- Read access (tests and the page)
  const std::string& settingsFile() const;
  bool includeDevice() const;
  bool includeUi() const;
  const std::shared_ptr<HTMLObjectSelect>& fileList() const { return fileList_i; }

private:
  std::string folder() const;
  // Selects the listed file `name`; none when no file of that name is listed.
  void chooseListed(const std::string& name);

  std::shared_ptr<LocalParameterString> settingsFile_i;
  std::shared_ptr<LocalParameterString> selectedFile_i;
  std::shared_ptr<HTMLObjectSelect> fileList_i;
  std::shared_ptr<LocalParameterBool> includeDevice_i;
  std::shared_ptr<LocalParameterBool> includeUi_i;
  std::shared_ptr<LocalParameterString> loadedFile_i;
  std::shared_ptr<LocalParameterThreadSync> settingsUpdate_i;
  // Signalled by the watcher's thread; it touches nothing else of the tab.
  std::shared_ptr<LocalParameterThreadSync> watcherSignal_i;
  std::unique_ptr<DirWatcher> watcher_i;
  bool watcherStarted_i = false;
};

}  // namespace detail
}  // namespace norvex
