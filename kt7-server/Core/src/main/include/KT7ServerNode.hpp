#pragma once
// The thread that publishes the server's own tree /VQ (about, configuration,
// debug, tree changes, clock base) and answers its reads and writes.

#include "VQBase.hpp"

#include <cstdint>
#include <memory>

namespace norvex {

namespace exception {
class ExceptionCarrier;
}
class Listener;
class TreeNode;

class ServerNode : public VQBase {
public:
  ServerNode(exception::ExceptionCarrier& carrier, std::shared_ptr<Listener> listener);
  void pre() override;
  void run() override;

  // Announces on /VQ/TREES that a device tree was removed (0), is complete
  // for the first time (1) or complete again (2).
  void pushDeviceMessage(const std::shared_ptr<TreeNode>& deviceRoot, char message);
  // True once when the pending debug command equals `code`.
  bool takeDebugCommand(int code);
};

// The value of /VQ/DEBUG/LEVEL; 3 at start.
int serverDebugLevel();

}  // namespace norvex
