#pragma once
// How a part of a page object (the page root, a tab) binds its parameters:
// each parameter holds its path itself, and its callback runs the part's
// handler while the page object (the callbacks' owner, held weakly as every
// owner is) lives. The parts are members of their page object and live as
// long as it does.

#include "Subscriber.hpp"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace norvex {
namespace detail {

// The part's member function `changed` as a handler.
template <typename Part>
std::function<void(const std::string&)> handlerOf(Part* part, void (Part::*changed)(const std::string&)) {
  return [part, changed](const std::string& path) { (part->*changed)(path); };
}

template <typename Parameter>
void bindPart(const std::shared_ptr<Parameter>& parameter, const std::string& path, SubscriberBase& root,
              std::function<void(const std::string&)> handler = nullptr) {
  LocalCallback callback;
  if (handler) {
    callback.function = std::move(handler);
    callback.owner = root.shared_from_this();
  }
  parameter->subscribe(parameter, path, callback);
}

}  // namespace detail
}  // namespace norvex
