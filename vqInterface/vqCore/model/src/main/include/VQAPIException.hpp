#pragma once
// The exception of the client core: a VQException that also carries the C API
// result code (the general error 0x8000 when made from a text alone) and the
// code's text.

#include "VQException.hpp"

#include <boost/exception/info.hpp>

#include <cstdint>
#include <string>

namespace norvex {

// The C API's text of the status, attached besides the message.
using tag_api_function_info = boost::error_info<struct tag_api_function, std::string>;
// The path of the refused request, when it had one.
using tag_api_path_info = boost::error_info<struct tag_api_path, std::string>;

class VQAPIException : public VQException {
public:
  explicit VQAPIException(unsigned long status);
  explicit VQAPIException(const std::string& message);
  VQAPIException(unsigned long status, const std::string& path);
  ~VQAPIException() noexcept override;
  // The message as given, carrying the status code (the general error for 0).
  static VQAPIException withStatus(unsigned long status, const std::string& message);

  // Appends the C API's text of the status to the message.
  void appendError(unsigned long status);
  std::uint64_t status() const noexcept { return status_i; }

protected:
  void setStatus(unsigned long status) {
    if (status != 0) status_i = status;
  }

private:
  std::uint64_t status_i = kGeneral;
};

// The C API result code a caller reports for any exception of the client
// object: a VQAPIException's status, another VQException's error class, the
// general error 0x8000 for anything else. Never 0, which would read as success.
std::uint64_t apiResultCode(const std::exception& e) noexcept;

// Raised by appending demodulator samples when samples were found missing.
class VQAPISampleLoss : public VQAPIException {
public:
  explicit VQAPISampleLoss(const std::string& message) : VQAPIException(message) {}
};

// A module path that addresses no module parameter: the general error class
// every module error carries (MATLAB scripts catch it so), told apart by its
// type where a client has a class of its own for it.
class VQModulePathNotFound : public VQAPIException {
public:
  explicit VQModulePathNotFound(const std::string& message) : VQAPIException(message) {}
};

// A subscription of a path that names no node, refused with the code the
// server gives a subscription of a device it has not connected, or "not
// found"; told apart by its type where a client has a class for it.
class VQNoNodeToSubscribe : public VQAPIException {
public:
  VQNoNodeToSubscribe(unsigned long status, const std::string& message) : VQAPIException(message) { setStatus(status); }
};

// Throws VQAPIException "Illegal signal index.".
[[noreturn]] void throwExceptionIllegalIndex();

// Logs a timestamp that went backwards; throws nothing.
void throwExceptionIllegalTS(std::uint64_t newTimestamp, std::uint64_t lastTimestamp);

}  // namespace norvex
