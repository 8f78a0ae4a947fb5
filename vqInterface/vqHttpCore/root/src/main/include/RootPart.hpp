#pragma once
// How a part of the page root binds its parameters: each parameter holds its
// path itself, and its callback runs the part's handler while the root (the
// callbacks' owner, held weakly as every owner is) lives. The parts are
// members of the root and live as long as it does.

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
