#pragma once
// The page's message area: a message is an error or a notice of something
// done, with a detail the user may skip; a text set from elsewhere (a
// refused upload, a view's refusal) is an error without detail, and the
// user's confirm takes the message away.

#include <memory>
#include <string>

namespace norvex {

class LocalParameterBool;
class LocalParameterString;
class SessionContext;
class SubscriberBase;

namespace detail {

class MessageArea {
public:
  explicit MessageArea(SessionContext& context);
  // Its paths under "/local/msgdialog/", the callbacks owned by `root`.
  void bind(SubscriberBase& root);

  void show(bool error, const std::string& text, const std::string& detail = std::string());
  // A command the page sent that failed: the message says what (`action`, a
  // sentence's start) and why; the session goes on.
  void showCommandError(const std::string& action, const std::string& text);
  // The user's confirm of the message shown.
  void onChangeMsgDialogConfirm(const std::string& path);
  // The text changed: one set from elsewhere than show is an error.
  void onChangeMsgDialogText(const std::string& path);

private:
  SessionContext& context_i;
  std::shared_ptr<LocalParameterBool> confirm_i;
  std::shared_ptr<LocalParameterString> text_i;
  std::shared_ptr<LocalParameterString> title_i;
  // "error" or "notice", and the message's detail (a status code).
  std::shared_ptr<LocalParameterString> kind_i;
  std::shared_ptr<LocalParameterString> detail_i;
  // The text show set last: any other text comes from elsewhere.
  std::string shownText_i;
};

}  // namespace detail
}  // namespace norvex
