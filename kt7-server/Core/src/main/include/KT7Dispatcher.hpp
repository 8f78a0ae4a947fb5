#pragma once
// The thread that moves replies, value updates and streamed samples from the
// trees' reply FIFOs and buffered endpoints to the client sessions, converted
// once per protocol.

#include "VQBase.hpp"

namespace norvex {

namespace exception {
class ExceptionCarrier;
}

class Dispatcher : public VQBase {
public:
  explicit Dispatcher(exception::ExceptionCarrier& carrier);
  void pre() override;
  void run() override;
};

}  // namespace norvex
