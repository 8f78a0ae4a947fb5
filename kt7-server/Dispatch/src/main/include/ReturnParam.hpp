#pragma once
// Reply records written by the answering side of a tree (device or server
// node) into its reply FIFO: the ReturnParamValue functions, one per kind of
// value; VQ_OVERFLOW when the FIFO has no room.

#include "VQFifo.hpp"
#include "VQStatus.hpp"

#include <cstdint>
#include <memory>

namespace norvex {

VQ_STATUS ReturnParamValueInteger(const std::shared_ptr<VQFifo>& fifo, std::uint16_t reference, std::uint16_t session,
                                  std::uint32_t endpointId, std::uint16_t flags, std::int64_t value);
VQ_STATUS ReturnParamValueDouble(const std::shared_ptr<VQFifo>& fifo, std::uint16_t reference, std::uint16_t session,
                                 std::uint32_t endpointId, std::uint16_t flags, double value);
VQ_STATUS ReturnParamValueByteArray(const std::shared_ptr<VQFifo>& fifo, std::uint16_t reference, std::uint16_t session,
                                    std::uint32_t endpointId, std::uint16_t flags, const std::uint8_t* bytes,
                                    std::uint32_t length);

}  // namespace norvex
