// The aux-input group (AUXINS): per input the averaging setting, kept on the
// instrument as a power-of-two exponent, and the stream of its samples.

#include "KT7Conversions.hpp"
#include "KT7NodeDefs.hpp"
#include "KT7UnitGroups.hpp"
#include "LittleEndian.hpp"
#include "ReturnParam.hpp"
#include "VQLogger.hpp"

#include <cstring>

namespace norvex {

namespace {

constexpr std::uint32_t kRawSampleLength = 12;
const char kSampleWriterName[] =
    "VQ_STATUS ReturnParamValueAuxInSample(VQFifo*, unsigned short, unsigned short, int, unsigned short, "
    "DataAuxInSample*)";

// Signed 16 bits over +-10 V.
double volts(std::uint16_t raw) { return std::int16_t(raw) * 20.0 / 65535.0; }

std::int64_t averagingValue(vqDevice*, const DeviceStateEPNode&, std::uint32_t word) {
  return kt7::auxInAveraging(word);
}
std::uint32_t averagingWord(vqDevice*, const DeviceStateEPNode&, IntegerType samples) {
  return kt7::auxInAveragingWord(samples);
}
using Averaging = detail::SettingWord<&averagingValue, &averagingWord>;

void convertSample(vqDevice* dev, const std::uint8_t* raw, DataAuxInSample& sample) {
  sample.timestamp = kt7::extendTimestamp(dev->DevState->timestampEpochs[kEpochAuxIn], le::getU64(raw));
  sample.ch0 = volts(le::getU16(raw + 8));
  sample.ch1 = volts(le::getU16(raw + 10));
}
constexpr ReceivedDataFunc_t AuxInSampleReceivedData =
    &detail::receivedSample<DataAuxInSample, kRawSampleLength, &convertSample>;

VQ_STATUS AuxInSampleReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  DataAuxInSample sample{};
  std::memcpy(&sample, node->value.get(), sizeof sample);
  return ReturnParamValueAuxInSample(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), 1, &sample);
}

}  // namespace

const NodeDef NodeDefs::KT7::AuxIns::Instance::node{"", 1, 174,
                                                    [](TreeNode& n) { n.setProperty("short", "Node for an aux in."); }};
const NodeDef NodeDefs::KT7::AuxIns::Instance::Averaging{"AVERAGING", 1, 175, [](TreeNode& n) {
                                                           n.setProperty("setting", true);
                                                           n.setProperty("short", "Averaging of the samples.");
                                                           n.setProperty("read", "integer");
                                                           n.setProperty("write", "integer");
                                                           n.setProperty("from", std::int64_t(1));
                                                           n.setProperty("to", std::int64_t(32768));
                                                           n.setProperty("default", std::int64_t(256));
                                                         }};
const NodeDef NodeDefs::KT7::AuxIns::Instance::Sample{"SAMPLE", 2, 176, [](TreeNode& n) {
                                                        n.setProperty("short", "Aux in samples.");
                                                        n.setProperty("read", "auxinsample");
                                                        n.setProperty("stream", "auxinsample");
                                                      }};

std::shared_ptr<TreeNode> AuxInsCreateInstanceNode(vqDevice* dev, const std::shared_ptr<TreeNode>& root) {
  return DeviceStateCreateNode(dev, root, NodeDefs::KT7::AuxIns::Instance::node);
}

VQ_STATUS ReturnParamValueAuxInSample(const std::shared_ptr<VQFifo>& fifo, std::uint16_t reference,
                                      std::uint16_t session, std::uint32_t EPId, std::uint16_t flags,
                                      const DataAuxInSample* sample) {
  return detail::returnSampleRecord(fifo, kSampleWriterName, reference, session, EPId, record::kAuxInSample, flags,
                                    sample, sizeof *sample);
}

VQ_STATUS CreateChildrenAuxIn(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                              std::uint16_t, const Features_t& rows, std::uint32_t count) {
  using Instance = NodeDefs::KT7::AuxIns::Instance;
  if (!detail::unitBlocksFit(rows, count, 4, kRawSampleLength)) return VQ_LENGTH;
  DeviceState& state = *dev->DevState;
  state.AuxInCount = rows[0]->repetitions;
  for (std::uint32_t i = 0; i < state.AuxInCount; ++i) {
    const std::shared_ptr<TreeNode> instance = AuxInsCreateInstanceNode(dev, root);
    VQ_STATUS status = detail::createSettingEP(dev, group, instance, Instance::Averaging, rows[0], i, 0, 15,
                                               {&Averaging::received, "AuxInAveragingReceivedData"},
                                               {&Averaging::read, "AuxInAveragingReadData"},
                                               {&Averaging::write, "AuxInAveragingWriteDataNumber"});
    if (status != VQ_SUCCESS) return status;
    status = detail::createSampleEP(dev, group, instance, Instance::Sample, sizeof(DataAuxInSample), kRawSampleLength,
                                    rows[1], i, record::kAuxInSample, &AuxInSampleReadData, AuxInSampleReceivedData);
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

}  // namespace norvex
