#include "VQAPIException.hpp"

#include "ConnectionLost.hpp"
#include "VQLogger.hpp"
#include "vqAPI.h"

#include <cstdio>
#include <locale>
#include <sstream>

namespace norvex {

namespace {

// The global locale decides the digit grouping, as it does for every number
// a user reads in a message.
std::string decimal(unsigned long value) {
  std::ostringstream text;
  text.imbue(std::locale());
  text << value;
  return text.str();
}

constexpr std::uint64_t kGeneralResult = VQException::kGeneral;

}  // namespace

VQAPIException::VQAPIException(unsigned long status)
    : VQException("VQAPIException with status code: " + decimal(status) + ". "), status_i(status) {
  appendError(status);
}

VQAPIException::VQAPIException(const std::string& message) : VQException(message) {}

VQAPIException::VQAPIException(unsigned long status, const std::string& path)
    : VQException("VQAPIException on path " + path + " with status code: " + decimal(status) + ". "), status_i(status) {
  appendError(status);
  *this << tag_api_path_info(path);
}

VQAPIException::~VQAPIException() noexcept = default;

bool connectionLost(const VQAPIException& failure) noexcept {
  switch (failure.status()) {
    case VQ_RESULT_TIMEOUT:
    case VQ_RESULT_CONNECTION:
    case VQ_RESULT_SOCKET_INIT_FAILED:
    case VQ_RESULT_SOCKET_CONNECT_FAILED: return true;
    default: return false;
  }
}

bool connectionLost(const VQException& failure) noexcept {
  const auto* api = dynamic_cast<const VQAPIException*>(&failure);
  return api != nullptr && connectionLost(*api);
}

VQAPIException VQAPIException::withStatus(unsigned long status, const std::string& message) {
  VQAPIException exception(message);
  if (status != 0) exception.status_i = status;
  return exception;
}

std::uint64_t apiResultCode(const std::exception& e) noexcept {
  std::uint64_t code = kGeneralResult;
  if (const auto* api = dynamic_cast<const VQAPIException*>(&e)) {
    code = api->status();
  } else if (const auto* vq = dynamic_cast<const VQException*>(&e)) {
    code = vq->errorClass();
  }
  return code != 0 ? code : kGeneralResult;
}

void VQAPIException::appendError(unsigned long status) {
  char* text = nullptr;
  vqAPIGetError(static_cast<VQResult_enum>(status), &text, nullptr);
  const std::string message = text ? text : "";
  append(message);
  *this << tag_api_function_info(message);
}

void throwExceptionIllegalIndex() { VQ_THROW(VQAPIException("Illegal signal index.")); }

void throwExceptionIllegalTS(std::uint64_t newTimestamp, std::uint64_t lastTimestamp) {
  char values[64];
  std::snprintf(values, sizeof values, "0x%016llx < 0x%016llx", static_cast<unsigned long long>(newTimestamp),
                static_cast<unsigned long long>(lastTimestamp));
  VQLOG(warning) << "Illegal timestamp " << values << " (last) detected.";
}

}  // namespace norvex
