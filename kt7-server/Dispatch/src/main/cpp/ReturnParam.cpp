#include "ReturnParam.hpp"

#include "DispatcherOld.hpp"
#include "VQLogger.hpp"

#include <cstring>

namespace norvex {
namespace {

VQ_STATUS writeEightByteValue(const std::shared_ptr<VQFifo>& fifo, const char* name, std::uint16_t reference,
                              std::uint16_t session, std::uint32_t endpointId, std::uint16_t valueType,
                              std::uint16_t flags, std::uint64_t bits) {
  FifoWriter writer(fifo, 20);
  if (!writer.valid()) {
    VQLOG(debug) << "VQ_OVERFLOW in " << name;
    return VQ_OVERFLOW;
  }
  std::uint8_t* out = writer.data();
  record::writeHeader(out, reference, session, endpointId, valueType, flags);
  for (int i = 0; i < 8; ++i) out[12 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  writer.commit();
  return VQ_SUCCESS;
}

}  // namespace

VQ_STATUS ReturnParamValueInteger(const std::shared_ptr<VQFifo>& fifo, std::uint16_t reference, std::uint16_t session,
                                  std::uint32_t endpointId, std::uint16_t flags, std::int64_t value) {
  return writeEightByteValue(fifo,
                             "VQ_STATUS ReturnParamValueInteger(boost::shared_ptr<norvex::VQFifo>, short unsigned int, "
                             "short unsigned int, unsigned int, short unsigned int, IntegerType)",
                             reference, session, endpointId, record::kInteger, flags,
                             static_cast<std::uint64_t>(value));
}

VQ_STATUS ReturnParamValueDouble(const std::shared_ptr<VQFifo>& fifo, std::uint16_t reference, std::uint16_t session,
                                 std::uint32_t endpointId, std::uint16_t flags, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return writeEightByteValue(fifo,
                             "VQ_STATUS ReturnParamValueDouble(boost::shared_ptr<norvex::VQFifo>, short unsigned int, "
                             "short unsigned int, unsigned int, short unsigned int, DoubleType)",
                             reference, session, endpointId, record::kDouble, flags, bits);
}

VQ_STATUS ReturnParamValueByteArray(const std::shared_ptr<VQFifo>& fifo, std::uint16_t reference, std::uint16_t session,
                                    std::uint32_t endpointId, std::uint16_t flags, const std::uint8_t* bytes,
                                    std::uint32_t length) {
  FifoWriter writer(fifo, 16 + length);
  if (!writer.valid()) {
    VQLOG(debug) << "VQ_OVERFLOW in VQ_STATUS ReturnParamValueByteArray(boost::shared_ptr<norvex::VQFifo>, short "
                    "unsigned int, short unsigned int, unsigned int, short unsigned int, unsigned char*, unsigned int)";
    return VQ_OVERFLOW;
  }
  std::uint8_t* out = writer.data();
  record::writeHeader(out, reference, session, endpointId, record::kByteArray, flags);
  for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  if (length > 0) std::memcpy(out + 16, bytes, length);
  writer.commit();
  return VQ_SUCCESS;
}

}  // namespace norvex
