#pragma once
// What the sweeper and the zoom FFT tab share: one module of the session
// under "/module/<tab id>/<module>", driven through its accessor, run and
// single buttons, a progress and a status path. A module's message goes to
// the status path and leaves the tab runnable instead of failing the poll.

#include "HTMLFigureBase.hpp"

#include <boost/property_tree/ptree.hpp>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace norvex {

class ModuleAccessorBase;

namespace impl {

class HTMLFigureModuleTab : public HTMLFigureBase {
public:
  // `moduleName` is the module's path word ("sweep"); `tabWords` and
  // `runWords` name the tab and its measurement in the log ("Sweeper tab",
  // "the sweep").
  HTMLFigureModuleTab(const std::string& figureName, const std::string& moduleName, const std::string& tabWords,
                      const std::string& runWords, const std::string& id, const std::string& valueFormat,
                      const std::string& parentId, SessionContext* context);

  // Not running any more whatever the module answers: the tab stays usable.
  void stopRun() override;
  void onChangeRunSingle(const std::string& path);

  // ---- Read access (tests and the page)
  const std::shared_ptr<ModuleAccessorBase>& moduleAccessor() const { return moduleAccessor_i; }
  const std::string& modulePath() const { return modulePath_i; }
  const std::string& status() const;

protected:
  // Ends the module's thread; a tab's destructor calls it before its
  // members go.
  void stopModule() noexcept;
  // The tab's element, with an empty place for each plot's picture (the
  // plots write theirs in chunks of their own), then the children.
  void writeWithPlots(ResponseChunk& chunk, ResponseBuilder& builder, const std::vector<std::string>& plotIds);
  // Runs `action`; a failure of the module or of the tab's input is shown in
  // the tab's status, any measurement is stopped and run and single are
  // cleared, so the tab can be started again.
  void guarded(const std::function<void()>& action);
  void reportToTab(const std::string& message);
  // A signal-list entry below the session's device, else empty (logged):
  // the browser sends the selection as text, and only nodes of the
  // session's own device reach the module.
  std::string ownDeviceEntry(const std::string& entry) const;
  // The module's progress into the progress path; a failure the module kept
  // is shown; once the module's last results are read, run and single are
  // cleared and the run stops.
  void followProgress();
  // A value read from the settings node, or the parameter's own when the
  // key is missing or does not convert; set either way, so that the
  // parameter's handler runs and a module parameter is sent again.
  template <typename T, typename Parameter>
  static void loadSetting(const boost::property_tree::ptree& node, const char* key, Parameter& parameter) {
    const auto value = node.get_optional<T>(key);
    parameter.set(value ? *value : parameter.get());
  }
  std::string localPath(const std::string& name) const { return "/local/" + id_i + "/" + name; }
  std::string moduleParameter(const std::string& name) const { return modulePath_i + "/" + name; }

  std::string modulePath_i;
  std::shared_ptr<ModuleAccessorBase> moduleAccessor_i;
  std::shared_ptr<LocalParameterBool> run_i;
  std::shared_ptr<LocalParameterBool> single_i;
  std::shared_ptr<LocalParameterInt> progress_i;
  std::shared_ptr<LocalParameterString> status_i;

private:
  std::string tabWords_i;
  std::string runWords_i;
};

}  // namespace impl
}  // namespace norvex
