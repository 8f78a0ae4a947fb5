#pragma once
// Dispatcher records and bursts as the text lines of the ASCII protocol.

#include <cstdint>
#include <string>

namespace norvex {

// One record as one line "<path>: <value>"; always 0.
std::int32_t ConvertAsciiValue(const std::string* path, const std::uint16_t* decimals, std::uint16_t reference,
                               std::uint16_t valueType, std::uint8_t* out, std::uint32_t* outLength,
                               const std::uint8_t* payload, std::uint32_t payloadLength);
// A header line "<path>:" and one line per record, appended; 0x8010 when the
// output buffer filled up before the last record.
std::int32_t ConvertAsciiBurst(const std::string* path, const std::uint16_t* decimals, std::uint16_t bufferedType,
                               std::uint8_t* out, std::uint32_t* outLength, const std::uint8_t* data,
                               std::uint32_t dataLength);

}  // namespace norvex
