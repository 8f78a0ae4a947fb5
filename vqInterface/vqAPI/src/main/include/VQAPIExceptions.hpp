#pragma once
// The client's own exceptions. Inside the session backend every failure is
// an exception; vqExceptionWrapper turns each class into its result code.

#include "VQException.hpp"

#include <cstdint>

namespace norvex {
namespace vqAPI_AsyncSocket {

#define NORVEX_VQAPI_EXCEPTION(Name) \
  class Name : public VQException {  \
  public:                            \
    Name() : VQException(#Name) {}   \
  };

// No connection, a wrong or null record, a refused level, a failed handshake.
NORVEX_VQAPI_EXCEPTION(VQConnectionException)
// A reply of a message type that was not expected, or a message whose own
// lengths do not fit its payload.
NORVEX_VQAPI_EXCEPTION(VQCommandException)
// An asynchronous request was carried out synchronously (older server).
NORVEX_VQAPI_EXCEPTION(VQNoAsyncException)
// A string, path or value does not fit a field or the caller's buffer.
NORVEX_VQAPI_EXCEPTION(VQLengthException)
// A value cannot be represented in the type the caller asked for.
NORVEX_VQAPI_EXCEPTION(VQTypeMismatchException)

#undef NORVEX_VQAPI_EXCEPTION

// The server answered with an error reply; code is its result code.
class VQServerException : public VQException {
public:
  explicit VQServerException(std::uint32_t code) : VQException("VQServerException"), code(code) {}
  std::uint32_t code;
};

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
