#pragma once
// The session dialog's start: its start code chooses device, interface and
// settings (or the preferences' automatic start does); the root connects
// the device and builds its page, and the chosen settings are then loaded.
// What the dialog shows ("/local/seshdialog/show": 1 or 2 offered, 3
// starting, 0 closed) and its message are this part's too. A start the data
// server does not answer (stopped, or gone and not back yet) waits for it:
// the session thread takes it again until it does.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace norvex {

class HTMLObjectRoot;
class LocalParameterInt;
class LocalParameterString;
class SessionContext;

namespace detail {

class RootPreferences;
class SettingsControls;

class SessionStartDialog {
public:
  // The root and its parts outlive this part, a member of the root.
  SessionStartDialog(SessionContext& context, HTMLObjectRoot& root, SettingsControls& settings,
                     RootPreferences& preferences);
  // Its paths under "/local/sessiondialog/" and "/local/seshdialog/", the
  // callbacks owned by the root.
  void bind();

  // Starts a device session as the start code asks (dialog choice, or the
  // preferences' auto-start entry).
  void onChangeSessionDialogStart(const std::string& path);

  const std::shared_ptr<LocalParameterInt>& show() const { return show_i; }
  const std::shared_ptr<LocalParameterString>& message() const { return message_i; }

  // Whether a start waits for the data server to answer.
  bool startWaits() const { return waiting_i.has_value(); }
  // Takes the waiting start again, unless the dialog was closed meanwhile
  // (which drops it); it waits on while the data server does not answer.
  void retryWaitingStart();

private:
  // What a start code asks for.
  struct Start {
    std::int64_t code = -1;
    std::string settings;
    bool devicePart = false;
    std::string device;
    std::string deviceInterface;
  };
  // Whether the dialog takes a start: it offers one, or it asks for a data
  // server the session has not reached, whose start waits for it.
  bool offered() const;
  void begin(const Start& start);
  // The start waits for the data server, the dialog saying so.
  void wait(const Start& start, const std::string& why);

  SessionContext& context_i;
  HTMLObjectRoot& root_i;
  SettingsControls& settings_i;
  RootPreferences& preferences_i;
  std::shared_ptr<LocalParameterInt> start_i;
  std::shared_ptr<LocalParameterString> selectedDevice_i;
  std::shared_ptr<LocalParameterString> selectedInterface_i;
  std::shared_ptr<LocalParameterString> selectedSetting_i;
  std::shared_ptr<LocalParameterInt> show_i;
  std::shared_ptr<LocalParameterString> message_i;
  std::optional<Start> waiting_i;
};

}  // namespace detail
}  // namespace norvex
