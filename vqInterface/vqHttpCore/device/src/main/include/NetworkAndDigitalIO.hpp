#pragma once
// Two device settings the page edits in another form than the device holds
// them: the network settings, edited as text and sent only once valid, and
// the digital I/O words, edited byte by byte and bit by bit. The parameters
// are public: the device handler binds them.

#include "DeviceUnitParameters.hpp"

#include <memory>

namespace norvex {

class SessionContext;

namespace detail {

class NetworkSettings {
public:
  explicit NetworkSettings(SessionContext& context);

  // The device's values shown as they are.
  void onStaticIp();
  void onStaticMask();
  void onStaticGateway();
  void onIp();
  // An edited address reaches the device only when valid; otherwise the
  // edit shows the device's value again.
  void onStaticIpLocal();
  void onStaticMaskLocal();
  void onStaticGatewayLocal();

  std::shared_ptr<LocalParameterString> staticIp_i;
  std::shared_ptr<LocalParameterString> staticMask_i;
  std::shared_ptr<LocalParameterString> staticGateway_i;
  std::shared_ptr<LocalParameterString> ip_i;
  std::shared_ptr<LocalParameterString> staticIpLocal_i;
  std::shared_ptr<LocalParameterString> staticMaskLocal_i;
  std::shared_ptr<LocalParameterString> staticGatewayLocal_i;
  std::shared_ptr<LocalParameterString> ipLocal_i;

private:
  static void setIp4IfValid(LocalParameterString& deviceValue, LocalParameterString& localValue);
};

class DigitalIO {
public:
  explicit DigitalIO(SessionContext& context);

  void onOutput();
  void onInput();
  void onDrive();
  void onOutputLocal();
  void onInputLocal();
  void onDriveLocal();

  std::shared_ptr<LocalParameterInt> dioDrive_i;
  std::shared_ptr<LocalParameterInt> dioOutput_i;
  std::shared_ptr<LocalParameterInt> dioInput_i;
  BoolList dioDriveLocal_i;
  IntList dioOutputLocal_i;
  IntList dioInputLocal_i;

private:
  static void packBytes(const IntList& bytes, LocalParameterInt& word);
  static void unpackBytes(const LocalParameterInt& word, IntList& bytes);
};

}  // namespace detail
}  // namespace norvex
