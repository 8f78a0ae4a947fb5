/*
 * Holds the message dialog's state in local values bound below /local/msgdialog/ and keeps its
 * parts consistent. A message from show sets kind and detail before the text, while a text set by
 * another road has them filled in by the text's change handler. Both share shownText_i, by which
 * the handler tells the two cases apart.
 */
#include "MessageArea.hpp"

#include "LogText.hpp"
#include "PageMessages.hpp"
#include "PartBinding.hpp"
#include "PathSubscription.hpp"
#include "SessionContext.hpp"
#include "Subscriber.hpp"
#include "VQLogger.hpp"

namespace norvex {
namespace detail {

MessageArea::MessageArea(SessionContext& context)
    : context_i(context),
      confirm_i(std::make_shared<LocalParameterBool>(&context, false)),
      text_i(std::make_shared<LocalParameterString>(&context, std::string())),
      title_i(std::make_shared<LocalParameterString>(&context, std::string())),
      kind_i(std::make_shared<LocalParameterString>(&context, std::string())),
      detail_i(std::make_shared<LocalParameterString>(&context, std::string())) {}

void MessageArea::bind(SubscriberBase& root) {
  bindPart(confirm_i, "/local/msgdialog/confirm", root,
           [this](const std::string& path) { onChangeMsgDialogConfirm(path); });
  context_i.paths_i.setAutoReset("/local/msgdialog/confirm");
  bindPart(text_i, "/local/msgdialog/text", root, [this](const std::string& path) { onChangeMsgDialogText(path); });
  bindPart(title_i, "/local/msgdialog/title", root);
  bindPart(kind_i, "/local/msgdialog/kind", root);
  bindPart(detail_i, "/local/msgdialog/detail", root);
}

void MessageArea::onChangeMsgDialogConfirm(const std::string&) {
  // A confirm going back to false, or one with no message up, changes nothing.
  if (!confirm_i->get() || text_i->get().empty()) return;
  text_i->set(std::string());
  detail_i->setIfChanged(std::string());
}

void MessageArea::show(bool error, const std::string& text, const std::string& detail) {
  // The kind and detail first: the page shows the message when its text
  // comes, with them.
  kind_i->setIfChanged(std::string(error ? "error" : "notice"));
  detail_i->setIfChanged(detail);
  // Stored before the text is set, so that the text's handler finds both equal and leaves the kind
  // and detail just given.
  shownText_i = text;
  text_i->set(text);
}

void MessageArea::showCommandError(const std::string& action, const std::string& text) {
  VQLOG(warning) << "A command of the page failed: " << escapeForLog(text);
  const PageMessage shown = plainFailure(action, text);
  show(true, shown.text, shown.detail);
}

void MessageArea::onChangeMsgDialogText(const std::string&) {
  // A text not from show brings no kind or detail, so it counts as an error and an earlier
  // message's detail is dropped.
  if (text_i->get() == shownText_i) return;
  kind_i->setIfChanged(std::string("error"));
  detail_i->setIfChanged(std::string());
}

}  // namespace detail
}  // namespace norvex
