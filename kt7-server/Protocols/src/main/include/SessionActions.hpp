#pragma once
// How a protocol interface talks to its client session: every operation of
// the session goes through the interface object's forwarding base.

#include "DispatcherOld.hpp"

#include <cstdint>

namespace norvex {

enum InterfaceType : std::int32_t { ifaceNone = 0, ifaceAscii = 1, ifaceBinary = 2 };

// Importance of a block written to a session: up to 3 must not be lost, above
// 3 may be dropped when the client does not read fast enough.
enum DataClass : std::int32_t {
  dataReferenced = 1,
  dataReply = 2,
  dataValue = 3,
  dataDroppableValue = 4,
  dataBurst = 5
};

class SessionActionsInterface {
public:
  virtual std::int32_t getIFaceType() = 0;
  virtual void setIFaceType(std::int32_t type) = 0;
  virtual void stopSession() = 0;
  virtual void write(const std::uint8_t* data, std::uint32_t length, std::int32_t dataClass) = 0;
  virtual SessionRecord* getSessionRecord() = 0;

protected:
  ~SessionActionsInterface() = default;
};

class IFaceDataBase : public SessionActionsInterface {
public:
  explicit IFaceDataBase(SessionActionsInterface* sessionActions) : actions(sessionActions) {}
  std::int32_t getIFaceType() override { return actions->getIFaceType(); }
  void setIFaceType(std::int32_t type) override { actions->setIFaceType(type); }
  void stopSession() override { actions->stopSession(); }
  void write(const std::uint8_t* data, std::uint32_t length, std::int32_t dataClass) override {
    actions->write(data, length, dataClass);
  }
  SessionRecord* getSessionRecord() override { return actions->getSessionRecord(); }

  SessionActionsInterface* actions;

protected:
  ~IFaceDataBase() = default;
};

// Output buffers of the dispatcher's conversions.
constexpr std::uint32_t kConversionBufferSize = 0x200000;

// Conversion of one record payload or one batch of buffered samples into the
// bytes of a protocol; the output length starts at 0 (bursts: appended).
using NormalConversion = std::int32_t (*)(const std::string* path, const std::uint16_t* valueType,
                                          std::uint16_t reference, std::uint16_t recordType, std::uint8_t* out,
                                          std::uint32_t* outLength, const std::uint8_t* payload,
                                          std::uint32_t payloadLength);
using BurstConversion = std::int32_t (*)(const std::string* path, const std::uint16_t* valueType,
                                         std::uint16_t bufferedType, std::uint8_t* out, std::uint32_t* outLength,
                                         const std::uint8_t* data, std::uint32_t dataLength);

}  // namespace norvex
