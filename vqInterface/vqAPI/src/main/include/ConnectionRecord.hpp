#pragma once
// The connection record behind the opaque VQConnectionProxy of the C header.
// Its first field, the implementation tag, says which backend owns the record
// now; the backend's own state hangs off it while the backend owns it.

#include "vqAPI.h"

#include <cstdint>
#include <memory>

namespace norvex {
namespace vqAPI_AsyncSocket {
class ConnectionState;
}
namespace vqAPI_vqServer1 {
struct vqConnStruct;
}

namespace vqAPI {

constexpr std::uint32_t VQ_TAG_INITIALIZED = 0x6D41C7C3;
constexpr std::uint32_t VQ_TAG_VQSERVER1 = 0xBEA71E7B;
constexpr std::uint32_t VQ_TAG_ASYNCSOCKET = 0x37E35CC8;

constexpr const char* kServer1Name = "vqAPI_vqServer1";
constexpr const char* kAsyncSocketName = "vqAPI_AsyncSocket";

constexpr std::uint32_t kRevision = 28929;

// The longest byte value a set takes: the clients read byte values back
// through a buffer of this size, so a longer one could never be read whole.
constexpr std::uint32_t kMaxByteValue = 65536;

}  // namespace vqAPI
}  // namespace norvex

struct VQConnectionProxy {
  VQConnectionProxy();
  ~VQConnectionProxy();
  VQConnectionProxy(const VQConnectionProxy&) = delete;
  VQConnectionProxy& operator=(const VQConnectionProxy&) = delete;

  std::uint32_t implementationTag_i = norvex::vqAPI::VQ_TAG_INITIALIZED;
  // Set while the session backend owns the record.
  std::unique_ptr<norvex::vqAPI_AsyncSocket::ConnectionState> session_i;
  // Set while the first-generation backend owns the record.
  std::unique_ptr<norvex::vqAPI_vqServer1::vqConnStruct> server1_i;
  // Set once an operation answered a lost connection (0x800C): only then
  // may a connect replace the connection the record holds.
  bool lost_i = false;
};
