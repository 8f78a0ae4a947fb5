#pragma once
// The user's preferences of the page: the screen and print themes, the grid,
// the plots' shortcuts, the CSV delimiter, the command-log syntax, the
// lock-in mode, the tabs' dynamic layout and the automatic start. Each
// change reaches the session-wide state the plots, recordings and modules
// read, and marks the preferences, which "preferences.xml" of the setting
// folder keeps; a settings file keeps them too.

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

class HTMLObjectRoot;
class LocalParameterBool;
class LocalParameterInt;
class LocalParameterString;
class SessionContext;

// "light" for 0, "dark" otherwise.
std::string themeName(std::int64_t theme);

namespace detail {

class RootPreferences {
public:
  // `root`: the page it styles, which owns the callbacks.
  RootPreferences(SessionContext& context, HTMLObjectRoot& root);
  // Its paths; then the CSV delimiter from its selection.
  void bind();

  void onChangeTheme(const std::string& path);
  void onChangePrintTheme(const std::string& path);
  void onChangeGridType(const std::string& path);
  void onChangeShowSVGShortucts(const std::string& path);
  void onChangeDelimiterSel(const std::string& path);
  void onChangeCsvDelimiter(const std::string& path);
  void onChangeLogFormat(const std::string& path);
  void onChangeGlockinMode(const std::string& path);
  void onChangeAutoStart(const std::string& path);
  void onChangeDynamicLiLayout(const std::string& path);
  // Marked preferences are written to "preferences.xml".
  void onChangePreferences(const std::string& path);
  void markPreferences();

  void loadPreferencesFile();
  void loadPreferences(const boost::property_tree::ptree& preferences);
  // The "preferences" element below `parent`; the root of "preferences.xml".
  void savePreferences(boost::property_tree::ptree& parent);
  void savePreferencesFile();
  // "/local/csvdelimiter" from "/local/csvdelimitersel", when it differs.
  // An update reports the delimiter's path before its selection's: set at
  // the start, the delimiter would otherwise reach the page once more.
  void applyDelimiterSelection();

  bool dynamicLayout() const;
  std::int64_t logFormat() const;
  // The automatic start the preferences ask for, and on which device.
  bool autoStart() const;
  void stopAutoStart();
  const std::string& autoStartDevice() const { return autoStartDevice_i; }
  const std::string& autoStartInterface() const { return autoStartInterface_i; }

private:
  SessionContext& context_i;
  HTMLObjectRoot& root_i;
  std::shared_ptr<LocalParameterInt> logFormat_i;
  std::shared_ptr<LocalParameterBool> dynamicLiLayout_i;
  std::shared_ptr<LocalParameterInt> glockinMode_i;
  std::shared_ptr<LocalParameterInt> theme_i;
  std::shared_ptr<LocalParameterInt> printTheme_i;
  std::shared_ptr<LocalParameterInt> gridType_i;
  std::shared_ptr<LocalParameterBool> showPlotShortcuts_i;
  std::shared_ptr<LocalParameterInt> csvDelimiterSel_i;
  std::shared_ptr<LocalParameterString> csvDelimiter_i;
  std::shared_ptr<LocalParameterBool> preferences_i;
  std::shared_ptr<LocalParameterBool> autoStart_i;
  std::string autoStartDevice_i;
  std::string autoStartInterface_i;
};

}  // namespace detail
}  // namespace norvex
