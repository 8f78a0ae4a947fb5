#pragma once
// The server thread of vqDataServer ("Server"): owns the request router, runs
// the session acceptor and starts one session thread per accepted client.
// One step every 100 ms. `terminate` is the server's orderly shut-down.

#include "VQBase.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

struct DataServerProperties;

namespace exception {
class ExceptionCarrier;
}

namespace impl {
class vqAsyncServerSocketImpl;
}

class vqAsyncServerSocket : public VQBase {
public:
  // Binds the acceptor already (a port in use fails here); starts nothing.
  // carrier and properties must outlive the object.
  vqAsyncServerSocket(const std::string& name, exception::ExceptionCarrier& carrier,
                      const DataServerProperties& properties);
  ~vqAsyncServerSocket() override;

  void pre() override;
  void run() override;

  // Stops the sessions, the acceptor, the devices and the server thread and
  // waits for all of them, a bounded time. False when something still ran at
  // the bound (the object must then not be destroyed: its threads may still
  // use it). Called by the owner's thread; never throws.
  bool terminate();

  // Port the acceptor is bound to.
  std::uint16_t listeningPort() const;

private:
  explicit vqAsyncServerSocket(std::shared_ptr<impl::vqAsyncServerSocketImpl> impl);

  std::shared_ptr<impl::vqAsyncServerSocketImpl> server_i;
};

}  // namespace norvex
