#include "NodeBase.hpp"

#include <utility>

namespace norvex {

NodeBase::NodeBase(std::string path, std::uint32_t listOrder, std::uint32_t flags)
    : path_i(std::make_shared<const std::string>(std::move(path))), flags_i(flags), listOrder_i(listOrder) {}

NodeBase::NodeBase(std::shared_ptr<const std::string> path, std::uint32_t listOrder, std::uint32_t flags)
    : path_i(path ? std::move(path) : std::make_shared<const std::string>()), flags_i(flags), listOrder_i(listOrder) {}

NodeBase::~NodeBase() = default;

void NodeBase::markUnsubscribed() { unsubscribed_i = true; }

void NodeBase::clearUnsubscribed() { unsubscribed_i = false; }

}  // namespace norvex
