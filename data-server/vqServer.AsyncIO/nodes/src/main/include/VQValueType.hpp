#pragma once
// Value types of data-message bodies (message type 15): the first u16 of a
// body, telling the client how to read its records.

#include <cstdint>

namespace norvex {

enum VQValueType_enum : std::uint16_t {
  VQ_VALUE_TYPE_DOUBLE_DATA = 1,
  VQ_VALUE_TYPE_INTEGER_DATA = 2,
  VQ_VALUE_TYPE_DEMOD_SAMPLE = 3,
  VQ_VALUE_TYPE_AUXIN_SAMPLE = 5,
  VQ_VALUE_TYPE_DIO_SAMPLE = 6,
  VQ_VALUE_TYPE_BYTE_ARRAY = 7,
  VQ_VALUE_TYPE_PWA_WAVE = 8,
  VQ_VALUE_TYPE_DOUBLE_DATA_TS = 32,
  VQ_VALUE_TYPE_INTEGER_DATA_TS = 33,
  VQ_VALUE_TYPE_SCOPE_WAVE = 35,
  VQ_VALUE_TYPE_BYTE_ARRAY_TS = 38,
  VQ_VALUE_TYPE_ASYNC_REPLY = 50,
};

}  // namespace norvex
