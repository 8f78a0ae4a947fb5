// The command channel: commands for the instrument's processor, written one
// at a time into the command window its feature list announces; the next one
// goes when the instrument has answered in the data window or 5 s passed.

#include "DeviceState.hpp"
#include "KT7Defaults.hpp"
#include "LittleEndian.hpp"
#include "VQLogger.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstring>

namespace norvex {

namespace {

// One block of the command queue: this header, then the payload.
struct DeviceStateCmdFrame {
  std::uint32_t code;
  std::uint32_t argument;
  void* context;
  CmdComplete_t complete;
  CmdTimeout_t timeout;
  std::uint32_t payloadLength;
};
constexpr std::uint32_t kHeaderSize = sizeof(DeviceStateCmdFrame);

constexpr std::uint32_t kDescriptorSize = 16;

VQ_STATUS sendNext(vqDevice* dev);

void commandTimedOut(vqDevice* dev) {
  DeviceStateCmd& cmd = dev->DevState->Cmd;
  cmd.TimeoutTimer = nullptr;
  if (cmd.Busy) {
    FifoReader reader(cmd.fifo, 0);
    if (!reader.valid()) return;
    DeviceStateCmdFrame header{};
    std::memcpy(&header, reader.data(), kHeaderSize);
    if (header.timeout != nullptr) header.timeout(dev, header.context);
    if (!dev->DevState) return;
    reader.commit();
    cmd.Busy = false;
  }
  sendNext(dev);
}

VQ_STATUS sendNext(vqDevice* dev) {
  DeviceStateCmd& cmd = dev->DevState->Cmd;
  if (cmd.Busy || !cmd.Ready || cmd.fifo->blockCount() == 0) return VQ_SUCCESS;
  FifoReader reader(cmd.fifo, 0);
  if (!reader.valid()) return 0x4001;
  DeviceStateCmdFrame header{};
  if (reader.length() < kHeaderSize) return VQ_LENGTH;
  std::memcpy(&header, reader.data(), kHeaderSize);
  if (reader.length() != kHeaderSize + header.payloadLength) return VQ_LENGTH;
  const std::uint8_t* payload = reader.data() + kHeaderSize;
  for (std::uint32_t offset = 0; offset < header.payloadLength; offset += 4) {
    // A last partial word is padded with zero bytes.
    std::uint8_t word[4] = {};
    std::memcpy(word, payload + offset, std::min<std::uint32_t>(4, header.payloadLength - offset));
    DeviceStateQueueWord(dev, cmd.DataAddress + offset, le::getU32(word));
  }
  DeviceStateQueueWord(dev, cmd.ArgAddress, header.argument);
  DeviceStateQueueWord(dev, cmd.CodeAddress, header.code);
  dev->flush();
  cmd.Busy = true;
  // The frame stays queued until it is answered or timed out.
  return DeviceStateTimerStart(dev, Defaults::commandTimeout(), &commandTimedOut, &cmd.TimeoutTimer);
}

VQ_STATUS commandAnswered(vqDevice* dev, Feature*, std::uint32_t, std::uint32_t, const std::uint8_t* data,
                          std::uint32_t length) {
  DeviceStateCmd& cmd = dev->DevState->Cmd;
  if (!cmd.Busy) return sendNext(dev);
  {
    FifoReader reader(cmd.fifo, 0);
    if (!reader.valid()) {
      VQLOG(error) << "Underrun (size = " << cmd.fifo->blockCount() << ").";
      return 0x4001;
    }
    DeviceStateCmdFrame header{};
    std::memcpy(&header, reader.data(), kHeaderSize);
    // The frame is consumed before the completion runs: a completion that
    // ends the device (an old bitstream) must not leave it in flight.
    reader.commit();
    cmd.Busy = false;
    DeviceStateTimerCancel(dev, cmd.TimeoutTimer);
    cmd.TimeoutTimer = nullptr;
    if (header.complete != nullptr) header.complete(dev, data, length, header.context);
  }
  return sendNext(dev);
}

}  // namespace

VQ_STATUS KT7ReadFeaturesCommand(vqDevice* dev, DeviceStateNodeGroup*, const std::shared_ptr<TreeNode>&, std::uint16_t,
                                 const char* name, const std::uint8_t* data, std::uint32_t length) {
  if (length < 2 * kDescriptorSize) return VQ_LENGTH;
  for (std::uint32_t i = 0; i < 2; ++i) {
    const std::uint8_t* d = data + std::size_t(i) * kDescriptorSize;
    const std::uint64_t total = std::uint64_t(le::getU32(d + 12)) * le::getU32(d + 8);
    if (le::getU32(d + 12) > 65536 || std::uint64_t(le::getU32(d)) + total > kRegisterSpaceEnd) return VQ_LENGTH;
  }
  DeviceState& state = *dev->DevState;
  DeviceStateCmd& cmd = state.Cmd;
  VQ_STATUS status = FeatureMapReserve(state.featureMap, 2);
  if (status != VQ_SUCCESS) return status;
  int* rows[2] = {&cmd.CmdRow, &cmd.DataRow};
  Feature* inserted[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    const std::uint8_t* d = data + std::size_t(i) * kDescriptorSize;
    if (*rows[i] >= 0) {
      status = FeatureMapRemove(state.featureMap, *rows[i]);
      if (status != VQ_SUCCESS) return status;
      *rows[i] = -1;
    }
    status = FeatureMapInsert(state.featureMap, le::getU32(d), le::getU32(d + 12), le::getU32(d + 8), le::getU32(d + 4),
                              name, &inserted[i]);
    if (status == VQ_SUCCESS) status = FeatureMapGetIndex(state.featureMap, inserted[i], rows[i]);
    if (status != VQ_SUCCESS) return status;
  }
  inserted[1]->ProcessDataFunc = &commandAnswered;
  cmd.CodeAddress = inserted[0]->address;
  cmd.ArgAddress = inserted[0]->address + 4;
  cmd.DataAddress = inserted[1]->address;
  cmd.MaxDataLength = inserted[1]->stride;
  return VQ_SUCCESS;
}

VQ_STATUS DeviceStateCmdSetReady(vqDevice* dev, bool ready) {
  DeviceStateCmd& cmd = dev->DevState->Cmd;
  if (ready) {
    VQLOG(debug) << "Setting DevState->Cmd.Ready to true.";
    cmd.Ready = true;
    sendNext(dev);
  } else {
    VQLOG(debug) << "Setting DevState->Cmd.Ready to false.";
    cmd.Ready = false;
  }
  return VQ_SUCCESS;
}

VQ_STATUS DeviceStateCmdSend(vqDevice* dev, CmdComplete_t complete, CmdTimeout_t timeout, void* context,
                             std::uint32_t code, std::uint32_t argument, const std::uint8_t* payload,
                             std::uint32_t payloadLength) {
  DeviceStateCmd& cmd = dev->DevState->Cmd;
  if (payloadLength > cmd.MaxDataLength) return VQ_LENGTH;
  {
    FifoWriter writer(cmd.fifo, kHeaderSize + payloadLength);
    if (!writer.valid()) return VQ_OVERFLOW;
    const DeviceStateCmdFrame header{code, argument, context, complete, timeout, payloadLength};
    std::memcpy(writer.data(), &header, kHeaderSize);
    if (payloadLength > 0) std::memcpy(writer.data() + kHeaderSize, payload, payloadLength);
    writer.commit();
  }
  return sendNext(dev);
}

VQ_STATUS DeviceStateCmdGainRequest(vqDevice* dev, std::uint32_t table, CmdComplete_t c, CmdTimeout_t t, void* x) {
  return DeviceStateCmdSend(dev, c, t, x, 13, table, nullptr, 0);
}
VQ_STATUS DeviceStateCmdRangeUpdate(vqDevice* dev, std::uint32_t argument, std::uint32_t value, CmdComplete_t c,
                                    CmdTimeout_t t, void* x) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);
  return DeviceStateCmdSend(dev, c, t, x, 14, argument, bytes, 4);
}
VQ_STATUS DeviceStateCmdGainRangeRequest(vqDevice* dev, std::uint32_t table, CmdComplete_t c, CmdTimeout_t t, void* x) {
  return DeviceStateCmdSend(dev, c, t, x, 16, table, nullptr, 0);
}
VQ_STATUS DeviceStateCmdStoreBitstreamHash(vqDevice* dev, const std::uint8_t* digest, CmdComplete_t c, CmdTimeout_t t,
                                           void* x) {
  return DeviceStateCmdSend(dev, c, t, x, 17, 0, digest, 16);
}
VQ_STATUS DeviceStateCmdReadBitstreamHash(vqDevice* dev, CmdComplete_t c, CmdTimeout_t t, void* x) {
  return DeviceStateCmdSend(dev, c, t, x, 18, 0, nullptr, 0);
}
VQ_STATUS DeviceStateCmdDebugStatusRequest(vqDevice* dev, CmdComplete_t c, CmdTimeout_t t, void* x) {
  return DeviceStateCmdSend(dev, c, t, x, 19, 0, nullptr, 0);
}
VQ_STATUS DeviceStateCmdQCtrlWrite(vqDevice* dev, std::uint32_t port, std::uint32_t reg, std::uint32_t value,
                                   CmdComplete_t c, CmdTimeout_t t, void* x) {
  const std::uint32_t words[3] = {port, reg, value};
  std::uint8_t bytes[12];
  std::memcpy(bytes, words, 12);
  return DeviceStateCmdSend(dev, c, t, x, 21, 0, bytes, 12);
}
VQ_STATUS DeviceStateCmdQCtrlRead(vqDevice* dev, std::uint32_t port, std::uint32_t reg, CmdComplete_t c, CmdTimeout_t t,
                                  void* x) {
  const std::uint32_t words[2] = {port, reg};
  std::uint8_t bytes[8];
  std::memcpy(bytes, words, 8);
  return DeviceStateCmdSend(dev, c, t, x, 22, 0, bytes, 8);
}
VQ_STATUS DeviceStateCmdTAmpStateRequest(vqDevice* dev, CmdComplete_t c, CmdTimeout_t t, void* x) {
  return DeviceStateCmdSend(dev, c, t, x, 23, 0, nullptr, 0);
}
VQ_STATUS DeviceStateCmdTAmpUpdate(vqDevice* dev, std::uint32_t argument, CmdComplete_t c, CmdTimeout_t t, void* x) {
  return DeviceStateCmdSend(dev, c, t, x, 24, argument, nullptr, 0);
}

void TAmpUpdateComplete(vqDevice* dev, const std::uint8_t* answer, std::uint32_t length, void*) {
  VQLOG(debug) << "void TAmpUpdateComplete(vqDevice*, unsigned char*, unsigned int, void*)";
  bool allZero = true;
  for (std::uint32_t i = 0; i + 4 <= length; i += 4) {
    const std::uint32_t word = le::getU32(answer + i);
    VQLOG(debug) << "tamp " << i / 4 << " state=" << word;
    if (word != 0) allZero = false;
  }
  dev->DevState->tampState = allZero ? 0 : 1;
}

void TAmpUpdateTimeout(vqDevice* dev, void*) { dev->DevState->tampState = 1; }

}  // namespace norvex
