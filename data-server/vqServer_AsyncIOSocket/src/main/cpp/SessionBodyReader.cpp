#include "SessionBodyReader.hpp"

#include "VQException.hpp"

#include <cstring>

namespace norvex {

void SessionBodyReader::need(std::uint64_t count) const {
  // Compared in 64 bits: a declared count near 2^32 must not wrap around.
  if (count > remaining()) {
    VQ_THROW(VQUnderrunException("Request body too short: " + std::to_string(count) + " bytes needed, " +
                                 std::to_string(remaining()) + " left."));
  }
}

std::uint64_t SessionBodyReader::little(std::size_t width) {
  need(width);
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value |= static_cast<std::uint64_t>(data_i[position_i + i]) << (8 * i);
  }
  position_i += width;
  return value;
}

double SessionBodyReader::f64() {
  const std::uint64_t bits = little(8);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string SessionBodyReader::bytes(std::uint64_t count) {
  need(count);
  if (count == 0) {
    return {};
  }
  std::string out(reinterpret_cast<const char*>(data_i) + position_i, static_cast<std::size_t>(count));
  position_i += static_cast<std::size_t>(count);
  return out;
}

}  // namespace norvex
