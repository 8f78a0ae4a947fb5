/*
 * Finds devices on the network by sending a UDP query and gathering the answers until none arrives
 * for a set silence. sendQuery opens the socket if needed and remembers a unicast target; collect
 * then runs the I/O service itself, so the handlers execute inside that call. Accepted answers
 * build the current device map, which replaces the known one at the end of a round. Device objects
 * are reused across rounds by address, so callers holding one see its updated information.
 */
#include "AsyncList.hpp"

#include "DiscoveryInfo.hpp"
#include "FeatureList.hpp"
#include "HostPackageQMB.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <cerrno>

namespace norvex {
namespace impl {

namespace {
// The feature list starts behind this many bytes of an answer.
constexpr std::size_t kAnswerHeaderBytes = 32;
// Answers of this size are not device descriptions.
constexpr std::size_t kIgnoredAnswerBytes = 216;
}  // namespace

AsyncList::AsyncList(std::int32_t devicePort, std::uint16_t queryPort, std::chrono::milliseconds silence)
    : devicePort_i(devicePort),
      queryPort_i(queryPort),
      silence_i(silence),
      socket_i(ioService_i),
      timer_i(ioService_i) {}

// The error-code overloads keep the destructor from throwing.
AsyncList::~AsyncList() {
  boost::system::error_code ignored;
  timer_i.cancel(ignored);
  socket_i.close(ignored);
}

void AsyncList::openSocket() {
  using udp = boost::asio::ip::udp;
  auto check = [](const char* operation, const boost::system::error_code& error) {
    if (error) VQ_THROW(VQIOException(std::string(operation) + ": " + error.message()));
  };
  boost::system::error_code error;
  socket_i.open(udp::v4(), error);
  check("open", error);
  // Address reuse has to be set before bind to have an effect on it, and is switched off again
  // once the port is bound.
  socket_i.set_option(udp::socket::reuse_address(true), error);
  check("set_option", error);
  socket_i.bind(udp::endpoint(udp::v4(), queryPort_i), error);
  check("bind", error);
  socket_i.set_option(udp::socket::reuse_address(false), error);
  check("set_option", error);
}

void AsyncList::sendQuery(const boost::asio::ip::address& address) {
  if (!socket_i.is_open()) openSocket();
  // Answers to a unicast probe come from the probed device only.
  probed_i.reset();
  // A multicast query leaves this empty, and answers from any sender are then considered.
  if (!address.is_multicast()) probed_i = address;
  static const std::vector<std::uint8_t> query = qmb::discoveryQuery();
  boost::system::error_code error;
  socket_i.send_to(boost::asio::buffer(query), boost::asio::ip::udp::endpoint(address, queryPort_i), 0, error);
  if (error) VQ_THROW(VQIOException("send_to: " + error.message()));
}

std::vector<std::shared_ptr<AsyncListDevice>> AsyncList::collect() {
  timedOut_i = false;
  currentDevices_i.clear();
  if (!socket_i.is_open()) openSocket();
  // The handlers keep the object alive through this pointer, so it has to be owned by a shared_ptr
  // already.
  auto self = shared_from_this();
  for (std::size_t datagrams = 0;;) {
    received_i = false;
    // A fresh buffer per receive, also held by the handler, stays valid as long as the operation
    // is pending.
    answerBuffer_i = std::make_shared<std::vector<std::uint8_t>>(kAnswerBytes, 0);
    auto buffer = answerBuffer_i;
    socket_i.async_receive_from(boost::asio::buffer(*buffer), sender_i,
                                [self, buffer](const boost::system::error_code& error, std::size_t bytes) {
                                  self->handleReceive(error, bytes);
                                });
    // The silence starts anew after each datagram, so a round can last much longer than silence_i.
    timer_i.expires_after(silence_i);
    timer_i.async_wait([self, generation = waitGeneration_i](const boost::system::error_code& error) {
      if (generation == self->waitGeneration_i) self->handleTimeout(error);
    });
    while (!received_i && !timedOut_i) {
      // An I/O service that ran out of work stays stopped, and run_one would return at once
      // without this restart.
      ioService_i.restart();
      ioService_i.run_one();
    }
    if (timedOut_i) break;
    // A wait that expired just before the answer arrived is abandoned too.
    timer_i.cancel();
    // Cancelling cannot recall a handler already queued with success. The new generation makes it
    // ignore itself instead of ending the next wait.
    ++waitGeneration_i;
    // Bounds the round even if datagrams keep arriving faster than the silence.
    if (++datagrams >= kMaxDatagrams) break;
  }
  boost::system::error_code ignored;
  socket_i.close(ignored);
  timer_i.cancel(ignored);
  ioService_i.restart();
  // Closing aborts a pending receive, and running the service delivers the aborted handlers. This
  // releases their references to this object, which would otherwise keep it alive through its own
  // I/O service.
  ioService_i.run();

  // Devices that did not answer in this round drop out of the known map.
  std::swap(knownDevices_i, currentDevices_i);
  std::vector<std::shared_ptr<AsyncListDevice>> devices;
  for (const auto& entry : knownDevices_i) devices.push_back(entry.second);
  return devices;
}

void AsyncList::handleTimeout(const boost::system::error_code& error) {
  if (error == boost::asio::error::operation_aborted) return;
  timedOut_i = true;
}

void AsyncList::handleReceive(const boost::system::error_code& error, std::size_t bytes) {
  // Set on errors too, so that the wait in collect ends and a new receive can start.
  received_i = true;
  if (!error) {
    takeAnswer(bytes);
    return;
  }
  if (error == boost::asio::error::message_size || error == boost::asio::error::no_buffer_space) {
    VQLOG(status) << "AsyncList: Got a too large answer from " << sender_i;
  } else if (error == boost::asio::error::timed_out) {
    VQLOG(status) << "AsyncList: Timeout.";
    timedOut_i = true;
  } else if (error != boost::asio::error::operation_aborted) {
    VQLOG(error) << "AsyncList: " << error.message();
  }
}

void AsyncList::takeAnswer(std::size_t bytes) {
  if (probed_i && sender_i.address() != *probed_i) {
    VQLOG(warning) << "AsyncList: Ignored an answer from " << sender_i << ", which was not probed.";
    return;
  }
  // Exactly 32 bytes pass and yield an empty feature list, which the check for the required
  // features rejects.
  if (bytes < kAnswerHeaderBytes || bytes == kIgnoredAnswerBytes) return;
  DeviceInfo info;
  try {
    const FeatureList list(answerBuffer_i->data() + kAnswerHeaderBytes, bytes - kAnswerHeaderBytes);
    if (!list.has("DEVICEID") || !list.has("CONNECT")) {
      VQLOG(warning) << "AsyncList: Got a multicast answer with illegal content from " << sender_i;
      return;
    }
    info = deviceInfoFromAnswer(list, sender_i.address().to_string());
  } catch (const VQException& e) {
    VQLOG(warning) << "AsyncList: Got a multicast answer with illegal content from " << sender_i;
    return;
  }
  VQLOG(debug) << deviceInfoText(info);
  const auto address = sender_i.address();
  // The known map comes first so that a device keeps its object between rounds; the current map
  // catches a second answer within the same round. With repeated answers the last one's
  // information stays.
  auto known = knownDevices_i.find(address);
  std::shared_ptr<AsyncListDevice> device;
  if (known != knownDevices_i.end()) {
    device = known->second;
  } else if (auto current = currentDevices_i.find(address); current != currentDevices_i.end()) {
    device = current->second;
  } else {
    device = std::make_shared<AsyncListDevice>();
    device->address_i = address;
    device->port_i = devicePort_i;
    VQLOG(debug) << "AsyncList: Found new device ip=" << address.to_string() << ", " << deviceInfoText(info);
  }
  device->info_i = info;
  currentDevices_i[address] = device;
}

}  // namespace impl
}  // namespace norvex
