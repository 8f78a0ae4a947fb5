#include "NetworkAndDigitalIO.hpp"

#include "VQLogger.hpp"

#include <regex>

namespace norvex {
namespace detail {

namespace {

// Four dot-separated groups of one to three digits, none above 255: the
// device refuses larger groups, and the page must not keep showing an
// address the device never took.
bool validIp4(const std::string& address) {
  static const std::regex format("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$");
  std::smatch groups;
  if (!std::regex_match(address, groups, format)) return false;
  for (std::size_t g = 1; g <= 4; ++g) {
    if (std::stoi(groups[g].str()) > 255) return false;
  }
  return true;
}

std::shared_ptr<LocalParameterString> noAddress(SessionContext& context) {
  return std::make_shared<LocalParameterString>(&context, "0.0.0.0");
}

}  // namespace

// ---- Network settings --------------------------------------------------------

NetworkSettings::NetworkSettings(SessionContext& context)
    : staticIp_i(noAddress(context)),
      staticMask_i(noAddress(context)),
      staticGateway_i(noAddress(context)),
      ip_i(noAddress(context)),
      staticIpLocal_i(noAddress(context)),
      staticMaskLocal_i(noAddress(context)),
      staticGatewayLocal_i(noAddress(context)),
      ipLocal_i(noAddress(context)) {}

void NetworkSettings::onStaticIp() { staticIpLocal_i->set(staticIp_i->get()); }
void NetworkSettings::onStaticMask() { staticMaskLocal_i->set(staticMask_i->get()); }
void NetworkSettings::onStaticGateway() { staticGatewayLocal_i->set(staticGateway_i->get()); }
void NetworkSettings::onIp() { ipLocal_i->set(ip_i->get()); }

void NetworkSettings::onStaticIpLocal() { setIp4IfValid(*staticIp_i, *staticIpLocal_i); }
void NetworkSettings::onStaticMaskLocal() { setIp4IfValid(*staticMask_i, *staticMaskLocal_i); }
void NetworkSettings::onStaticGatewayLocal() { setIp4IfValid(*staticGateway_i, *staticGatewayLocal_i); }

void NetworkSettings::setIp4IfValid(LocalParameterString& deviceValue, LocalParameterString& localValue) {
  const std::string address = localValue.get();
  if (validIp4(address)) {
    deviceValue.setIfChanged(address);
    return;
  }
  VQLOG(error) << "Illegal IP4 address format for '" << address << "'.";
  localValue.set(deviceValue.get());
}

// ---- Digital I/O ---------------------------------------------------------------

DigitalIO::DigitalIO(SessionContext& context)
    : dioDrive_i(std::make_shared<LocalParameterInt>(&context, 0)),
      dioOutput_i(std::make_shared<LocalParameterInt>(&context, 0)),
      dioInput_i(std::make_shared<LocalParameterInt>(&context, 0)) {}

void DigitalIO::unpackBytes(const LocalParameterInt& word, IntList& bytes) {
  const std::uint32_t low = static_cast<std::uint32_t>(word.get());
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i]->setIfChanged((low >> (8 * i)) & 0xFFu);
}

void DigitalIO::packBytes(const IntList& bytes, LocalParameterInt& word) {
  std::uint64_t value = 0;
  // Entries are not masked: a value above 255 spills into the next byte,
  // as the device word would show it.
  for (std::size_t i = 0; i < bytes.size(); ++i) value |= static_cast<std::uint64_t>(bytes[i]->get()) << (8 * i);
  word.setIfChanged(static_cast<std::int64_t>(value));
}

void DigitalIO::onOutput() { unpackBytes(*dioOutput_i, dioOutputLocal_i); }
void DigitalIO::onInput() { unpackBytes(*dioInput_i, dioInputLocal_i); }

void DigitalIO::onDrive() {
  for (std::size_t i = 0; i < dioDriveLocal_i.size(); ++i) {
    dioDriveLocal_i[i]->setIfChanged(((dioDrive_i->get() >> i) & 1) != 0);
  }
}

void DigitalIO::onOutputLocal() { packBytes(dioOutputLocal_i, *dioOutput_i); }
void DigitalIO::onInputLocal() { packBytes(dioInputLocal_i, *dioInput_i); }

void DigitalIO::onDriveLocal() {
  std::int64_t mask = 0;
  for (std::size_t i = 0; i < dioDriveLocal_i.size(); ++i) {
    if (dioDriveLocal_i[i]->get()) mask |= std::int64_t(1) << i;
  }
  dioDrive_i->setIfChanged(mask);
}

}  // namespace detail
}  // namespace norvex
