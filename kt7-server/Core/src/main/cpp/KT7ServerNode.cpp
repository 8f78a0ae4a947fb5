#include "KT7ServerNode.hpp"

#include "DebugNodes.hpp"
#include "DispatcherOld.hpp"
#include "ExceptionCarrier.hpp"
#include "KT7Defaults.hpp"
#include "KT7Listener.hpp"
#include "LittleEndian.hpp"
#include "LogText.hpp"
#include "ReturnParam.hpp"
#include "ServerHooks.hpp"
#include "ThreadReport.hpp"
#include "VQBaseImpl.hpp"
#include "VQLogSetup.hpp"
#include "VQLogger.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cmath>
#include <cstring>

namespace norvex {
namespace {

std::atomic<int> debugLevel{3};

using ServerFifo = BufferFifo<128u, 65536u>;
// Reply places kept free beside a request's reply, for the device messages
// on /VQ/TREES.
constexpr std::uint32_t kReplyReserve = 4;

std::shared_ptr<TreeNode> makeNode(const char* name, int position, int definition, const char* shortText) {
  auto node = std::make_shared<TreeNode>();
  node->setName(name, false);
  node->sortKey = position;
  node->typeCode = definition;
  node->setProperty("short", shortText);
  return node;
}

const TreeNode::PropertyEnum<long long>& openValues() {
  static const TreeNode::EnumEntry entries[] = {{"server only listens to localhost", 0, ""},
                                                {"server is open for connections from outside", 1, ""}};
  static const TreeNode::PropertyEnum<long long> values{2, entries};
  return values;
}

}  // namespace

int serverDebugLevel() { return debugLevel.load(); }

namespace impl {

class ServerNodeImpl final : public VQBaseImpl {
public:
  ServerNodeImpl(const std::string& name, exception::ExceptionCarrier& carrier, std::shared_ptr<Listener> listener)
      : VQBaseImpl(name, carrier),
        listener_i(std::move(listener)),
        replyFifo_i(std::make_shared<ServerFifo>()),
        requestFifo_i(std::make_shared<ServerFifo>()) {}

  ~ServerNodeImpl() override {
    if (serverTree_i) DispatcherTreeRemover remover(serverTree_i);
  }

  void logClassData(std::ostream& os) override { reportThread(os, *this); }
  void pre() override {
    setPriority(low);
    DispatcherTreeAdder adder(0, replyFifo_i, requestFifo_i);
    serverTree_i = adder.tree();
    const auto& root = adder.root();
    root->setName("VQ", false);
    root->sortKey = 1;
    root->typeCode = 2;
    root->setProperty("short", "This node represents the instance of the vqServer your are connected to.");
    auto about = add(root,
                     makeNode("ABOUT", 1, 3, "Node containing information about the server you are connected to."));
    auto config = add(root, makeNode("CONFIG", 2, 9, "Configuration data of the current instance of the server."));
    auto trees = add(root, makeNode("TREES", 3, 12, "Messages on tree changes."));
    trees->setProperty("detailed",
                       "This node sends out a message every time a device is connected or disconnected or its tree "
                       "has changed.");
    trees->setProperty("stream", "treechange");
    treesEPId_i = endpoint(trees);
    auto debug = add(root, makeNode("DEBUG", 4, 13, "Nodes to control debugging and receive debug-information."));
    debug->setProperty("nolist", true);
    versionEPId_i = endpoint(
        readable(add(about, makeNode("VERSION", 1, 4, "The version of this program.")), "bytearray"));
    revisionEPId_i = endpoint(
        readable(add(about, makeNode("REVISION", 2, 5, "The revision of this program.")), "integer"));
    fwRevisionEPId_i = endpoint(
        readable(add(about, makeNode("FWREVISION", 3, 6, "The revision of the used firmware.")), "integer"));
    copyrightEPId_i = endpoint(
        readable(add(about, makeNode("COPYRIGHT", 4, 7, "The copyright string of this program.")), "bytearray"));
    dataServerEPId_i = endpoint(
        readable(add(about, makeNode("DATASERVER", 5, 8, "The name identifier of this data server.")), "bytearray"));
    auto port = add(config, makeNode("PORT", 1, 10, "Configures the TCP/IP port on which the vqServer listens."));
    readable(port, "integer")->setProperty("write", "integer");
    port->setProperty("from", 1024);
    port->setProperty("to", 65535);
    port->setProperty("default", 8005);
    portEPId_i = endpoint(port, true);
    auto open = add(config, makeNode("OPEN", 2, 11,
                                     "Configures whether the vqServer should be open for connections from outside the "
                                     "local host."));
    readable(open, "integer")->setProperty("write", "integer");
    open->setProperty("unit", "Boolean");
    open->setProperty("default", 0);
    open->setProperty("values", openValues());
    openEPId_i = endpoint(open, true);
    const VQ_STATUS status = DeviceStateCreateDebugLevelNode(serverTree_i, debug);
    if (status != VQ_SUCCESS) VQ_THROW(statusException(status));
    clockBaseEPId_i = endpoint(
        readable(add(root, makeNode("CLOCKBASE", 5, 16, "Provides timebase value for the server nodes")), "integer"));
    // Every node answers a read; only the configuration and the debug level
    // take numbers, and none a byte array: sessions answer the others
    // themselves.
    for (const auto& entry : serverTree_i->endpoints) {
      const std::int32_t id = entry.first;
      const bool writable = id == portEPId_i || id == openEPId_i || id == debugLevelEPId.load();
      entry.second->answers = answers::kReads | (writable ? answers::kNumbers : 0u);
    }
  }

  void run() override {
    // Every request gets its reply: while the dispatcher has not yet taken
    // the replies already waiting, the next request waits too.
    if (replyFifo_i->blockCount() + kReplyReserve >= replyFifo_i->maxDepth()) {
      boost::this_thread::sleep_for(boost::chrono::microseconds(Defaults::dispatcherSleep().total_microseconds()));
      return;
    }
    FifoReader request(requestFifo_i, 0);
    if (!request.valid()) {
      boost::this_thread::sleep_for(boost::chrono::microseconds(Defaults::serverNodeInterval().total_microseconds()));
      return;
    }
    if (request.length() >= record::kHeaderSize) serve(request.data(), request.length());
    request.commit();
  }

  void pushDeviceMessage(const std::shared_ptr<TreeNode>& deviceRoot, char message) {
    if (!deviceRoot) VQ_THROW(VQException("Invalid node."));
    VQLOG(debug) << "PushDeviceMessage: '" << escapeForLog(deviceRoot->name) << "', " << static_cast<unsigned>(message)
                 << ".";
    boost::shared_lock<boost::shared_mutex> treeLock(treeMapLock());
    boost::lock_guard<boost::mutex> lock(lock_i);
    FifoWriter writer(replyFifo_i, 48);
    if (!writer.valid()) VQ_THROW(VQOverflowException("VQOverflowException"));
    std::uint8_t* out = writer.data();
    std::memset(out, 0, 48);
    record::writeHeader(out, 0, record::kNoSession, static_cast<std::uint32_t>(treesEPId_i), record::kTreeChange, 0);
    const auto value = static_cast<std::uint32_t>(static_cast<std::int32_t>(message));
    for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<std::uint8_t>(value >> (8 * i));
    const std::string& name = deviceRoot->name;
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a fixed 32-byte field of the record, zero-filled above, not a C string.
    std::memcpy(out + 16, name.data(), std::min<std::size_t>(name.size(), 32));
    writer.commit();
  }

  bool takeDebugCommand(int code) {
    int expected = code;
    return debugCommand_i.compare_exchange_strong(expected, 0);
  }

private:
  std::shared_ptr<TreeNode> add(const std::shared_ptr<TreeNode>& parent, const std::shared_ptr<TreeNode>& child) {
    return TreeNode::addChild(parent, child);
  }
  static std::shared_ptr<TreeNode> readable(std::shared_ptr<TreeNode> node, const char* kind) {
    node->setProperty("read", kind);
    return node;
  }
  std::int32_t endpoint(const std::shared_ptr<TreeNode>& node, bool localWriteOnly = false) {
    std::int32_t id = -1;
    const VQ_STATUS status = DispatcherTreeAddEndpoint(serverTree_i, node, 0, &id);
    if (status != VQ_SUCCESS) VQ_THROW(statusException(status));
    node->endpoint->localWriteOnly = localWriteOnly;
    return id;
  }

  void serve(const std::uint8_t* request, std::uint32_t length) {
    const std::uint16_t reference = le::getU16(request);
    const std::uint16_t session = le::getU16(request + 2);
    const auto id = static_cast<std::int32_t>(le::getU32(request + 4));
    const std::uint16_t valueType = le::getU16(request + 8);
    if (valueType == record::kGetValue) {
      read(reference, session, id);
      return;
    }
    if ((valueType != record::kInteger && valueType != record::kDouble) || length < 20) return;
    std::int64_t value = 0;
    if (valueType == record::kInteger) {
      value = le::getI64(request + 12);
    } else {
      const double real = std::trunc(le::getF64(request + 12));
      // Out-of-range doubles clamp like any too large or too small value.
      value = std::isnan(real)  ? 0
              : real >= 9.2e18  ? INT64_MAX
              : real <= -9.2e18 ? INT64_MIN
                                : static_cast<std::int64_t>(real);
    }
    if (id == portEPId_i) {
      writePort(reference, session, value);
    } else if (id == openEPId_i) {
      writeOpen(reference, session, value);
    } else if (id == debugLevelEPId.load()) {
      writeLevel(reference, session, value);
    } else {
      VQLOG(error) << "Unknown node.";
    }
  }

  void read(std::uint16_t reference, std::uint16_t session, std::int32_t id) {
    boost::lock_guard<boost::mutex> lock(lock_i);
    const auto endpointId = static_cast<std::uint32_t>(id);
    if (id == portEPId_i) {
      replyInteger(reference, session, endpointId, 1, static_cast<std::uint16_t>(listener_i->getPort()));
    } else if (id == openEPId_i) {
      replyInteger(reference, session, endpointId, 1, listener_i->getOpenOverride() == 1 ? 1 : 0);
    } else if (id == debugLevelEPId.load()) {
      replyInteger(reference, session, endpointId, 1, debugLevel.load());
    } else if (id == versionEPId_i) {
      replyText(reference, session, endpointId, serverHooks()->getString(ServerHooks::version));
    } else if (id == copyrightEPId_i) {
      replyText(reference, session, endpointId, serverHooks()->getString(ServerHooks::copyright));
    } else if (id == dataServerEPId_i) {
      replyText(reference, session, endpointId, "vqServerKT7");
    } else if (id == revisionEPId_i) {
      replyInteger(reference, session, endpointId, 1, 28460);
    } else if (id == fwRevisionEPId_i) {
      replyInteger(reference, session, endpointId, 1, 27795);
    } else if (id == clockBaseEPId_i) {
      if (ReturnParamValueDouble(replyFifo_i, reference, session, endpointId, 1, 10.0) != VQ_SUCCESS) {
        VQLOG(error) << "Can't ReturnParamValueInteger.";
      }
    } else {
      VQLOG(error) << "DATATYPE_GETVALUE: Unknown node.";
    }
  }

  void writePort(std::uint16_t reference, std::uint16_t session, std::int64_t value) {
    const std::int64_t port = std::min<std::int64_t>(65535, std::max<std::int64_t>(1024, value));
    boost::lock_guard<boost::mutex> lock(lock_i);
    if (static_cast<std::uint16_t>(listener_i->getPort()) == port) {
      replyInteger(reference, session, static_cast<std::uint32_t>(portEPId_i), 1, port);
      return;
    }
    VQLOG(debug) << "Changing ListenerPort to " << port << ".";
    listener_i->setPort(static_cast<std::int16_t>(static_cast<std::uint16_t>(port)));
    // The reply tells the port in force: a port that cannot be bound is put back.
    listener_i->waitApplied(boost::posix_time::seconds(3));
    replyInteger(reference, session, static_cast<std::uint32_t>(portEPId_i), 0,
                 static_cast<std::uint16_t>(listener_i->getPort()));
  }

  void writeOpen(std::uint16_t reference, std::uint16_t session, std::int64_t value) {
    boost::lock_guard<boost::mutex> lock(lock_i);
    const bool wanted = value != 0;
    const int current = listener_i->getOpenOverride();
    const auto id = static_cast<std::uint32_t>(openEPId_i);
    if ((wanted && current == 0) || (!wanted && current == 1)) {
      VQLOG(debug) << (wanted ? "Changing Bindmode to any." : "Changing Bindmode to local.");
      listener_i->setOpenOverride(wanted ? 1 : 0);
      listener_i->waitApplied(boost::posix_time::seconds(3));
      replyInteger(reference, session, id, 0, listener_i->getOpenOverride() == 1 ? 1 : 0);
      return;
    }
    replyInteger(reference, session, id, 1, current == 1 ? 1 : 0);
  }

  void writeLevel(std::uint16_t reference, std::uint16_t session, std::int64_t value) {
    debugCommand_i = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    int level = value < 0 ? debugLevel.load() : static_cast<int>(std::min<std::int64_t>(value, 6));
    boost::lock_guard<boost::mutex> lock(lock_i);
    const auto id = static_cast<std::uint32_t>(debugLevelEPId.load());
    if (level == debugLevel.load()) {
      replyInteger(reference, session, id, 1, level);
      return;
    }
    VQLOG(debug) << "Changing debug level to " << level << ".";
    debugLevel = level;
    logging::setSeverity(level);
    replyInteger(reference, session, id, 0, level);
  }

  void replyInteger(std::uint16_t reference, std::uint16_t session, std::uint32_t id, std::uint16_t flags,
                    std::int64_t value) {
    if (ReturnParamValueInteger(replyFifo_i, reference, session, id, flags, value) != VQ_SUCCESS) {
      VQLOG(error) << "Can't ReturnParamValueInteger.";
    }
  }
  void replyText(std::uint16_t reference, std::uint16_t session, std::uint32_t id, const std::string& text) {
    if (ReturnParamValueByteArray(replyFifo_i, reference, session, id, 1,
                                  reinterpret_cast<const std::uint8_t*>(text.data()),
                                  static_cast<std::uint32_t>(text.size())) != VQ_SUCCESS) {
      VQLOG(error) << "Can't ReturnParamValueByteArray.";
    }
  }

  std::shared_ptr<Listener> listener_i;
  boost::mutex lock_i;
  std::shared_ptr<DispatcherTree> serverTree_i;
  std::int32_t treesEPId_i = -1;
  std::int32_t versionEPId_i = -1;
  std::int32_t revisionEPId_i = -1;
  std::int32_t fwRevisionEPId_i = -1;
  std::int32_t copyrightEPId_i = -1;
  std::int32_t dataServerEPId_i = -1;
  std::int32_t portEPId_i = -1;
  std::int32_t openEPId_i = -1;
  std::int32_t clockBaseEPId_i = -1;
  std::atomic<std::int32_t> debugCommand_i{0};
  std::shared_ptr<ServerFifo> replyFifo_i;
  std::shared_ptr<ServerFifo> requestFifo_i;
};

}  // namespace impl

namespace {
impl::ServerNodeImpl& nodeImpl(const std::shared_ptr<impl::VQBaseImpl>& base) {
  return static_cast<impl::ServerNodeImpl&>(*base);
}
}  // namespace

ServerNode::ServerNode(exception::ExceptionCarrier& carrier, std::shared_ptr<Listener> listener)
    : VQBase(std::make_shared<impl::ServerNodeImpl>("ServerNode", carrier, std::move(listener))) {}
void ServerNode::pre() { impl()->pre(); }
void ServerNode::run() { impl()->run(); }
void ServerNode::pushDeviceMessage(const std::shared_ptr<TreeNode>& deviceRoot, char message) {
  nodeImpl(impl()).pushDeviceMessage(deviceRoot, message);
}
bool ServerNode::takeDebugCommand(int code) { return nodeImpl(impl()).takeDebugCommand(code); }

}  // namespace norvex
