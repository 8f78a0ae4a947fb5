#include "MessageArea.hpp"

#include "Subscriber.hpp"

namespace norvex {
namespace detail {

MessageArea::MessageArea(SessionContext& context)
    : confirm_i(std::make_shared<LocalParameterBool>(&context, false)),
      text_i(std::make_shared<LocalParameterString>(&context, std::string())),
      title_i(std::make_shared<LocalParameterString>(&context, std::string())),
      kind_i(std::make_shared<LocalParameterString>(&context, std::string())),
      detail_i(std::make_shared<LocalParameterString>(&context, std::string())) {}

void MessageArea::confirmed() {
  if (!confirm_i->get() || text_i->get().empty()) return;
  text_i->set(std::string());
  detail_i->setIfChanged(std::string());
}

void MessageArea::show(bool error, const std::string& text, const std::string& detail) {
  // The kind and detail first: the page shows the message when its text
  // comes, with them.
  kind_i->setIfChanged(std::string(error ? "error" : "notice"));
  detail_i->setIfChanged(detail);
  shownText_i = text;
  text_i->set(text);
}

void MessageArea::textChanged() {
  if (text_i->get() == shownText_i) return;
  kind_i->setIfChanged(std::string("error"));
  detail_i->setIfChanged(std::string());
}

}  // namespace detail
}  // namespace norvex
