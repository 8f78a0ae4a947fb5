#include "vqAsyncSession.hpp"

#include "Node.hpp"
#include "NodeScalar.hpp"
#include "SessionDataImpl.hpp"
#include "VQLogger.hpp"
#include "vqAsyncDevice.hpp"
#include "vqAsyncServer.hpp"

namespace norvex {

vqAsyncSession::vqAsyncSession(std::shared_ptr<vqAsyncServer> router) : router_i(std::move(router)) {}

vqAsyncSession::~vqAsyncSession() { VQLOG(status) << "Stopped a session."; }

void vqAsyncSession::read(LookupList& lookup) {
  // Walk a copy so that the server thread can append records of newly
  // connected devices meanwhile; appended records come after these.
  const SessionDataList::Records records = sessionData_i.snapshot();
  std::size_t index = 0;
  for (const auto& record : records) {
    // Held only by the session's list and this walk: its device released it.
    if (record.use_count() <= 2) {
      sessionData_i.remove(record);
      if (index < lookup.size()) lookup.erase(lookup.begin() + static_cast<std::ptrdiff_t>(index));
      VQLOG(status) << "Removed dangling session data.";
      continue;
    }
    if (lookup.size() < index + 1) lookup.resize(index + 1);
    const auto device = record->getAssociatedDevice();
    // A stopping device is not read, but its map keeps its place, so the
    // maps of the following records stay with their own devices.
    if (!device || device->loopRunning()) record->read(lookup[index]);
    ++index;
  }
}

std::shared_ptr<NodeBase> vqAsyncSession::get(const std::string& path) {
  const auto device = router_i->getDeviceByKey(path);
  const auto record = vqAsyncServer::findDeviceSession(device, sessionData_i);
  return device->get(path, *record);
}

void vqAsyncSession::request(const std::string& path, VQAsyncTag tag) {
  const auto device = router_i->getDeviceByKey(path);
  const auto record = vqAsyncServer::findDeviceSession(device, sessionData_i);
  device->request(path, *record, tag);
}

const std::string& nodeStringValue(const std::shared_ptr<NodeBase>& node) {
  static const std::string empty;
  const auto* text = dynamic_cast<const Node<StringDeviceAll>*>(node.get());
  return text ? text->current().value : empty;
}

}  // namespace norvex
