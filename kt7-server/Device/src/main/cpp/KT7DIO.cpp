// The DIO group (DIOS): per port its clock source, decimation, drive, output
// bits and the two sync-signal selections, and the stream of its input bits.

#include "KT7NodeDefs.hpp"
#include "KT7UnitGroups.hpp"
#include "LittleEndian.hpp"
#include "ReturnParam.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cstring>

namespace norvex {

namespace {

constexpr std::uint32_t kRawSampleLength = 12;
const char kSampleWriterName[] =
    "VQ_STATUS ReturnParamValueDIOSample(VQFifo*, unsigned short, unsigned short, int, unsigned short, "
    "DataDIOSample*)";
constexpr int kDemodsNodeId = 67;
// A sync selection of 8 puts no demodulator's sync signal out.
constexpr std::uint32_t kNoSync = 8;

std::int64_t decimationValue(vqDevice*, const DeviceStateEPNode&, std::uint32_t w) {
  return w == 0 ? 1 : std::min<std::uint32_t>(w, 65535);
}
std::uint32_t decimationWord(vqDevice*, const DeviceStateEPNode&, IntegerType v) {
  return std::uint32_t(std::clamp<IntegerType>(v, 1, 65535));
}
// The drive bits are active low.
std::int64_t driveValue(vqDevice*, const DeviceStateEPNode&, std::uint32_t w) { return ~w & 3; }
std::uint32_t driveWord(vqDevice*, const DeviceStateEPNode&, IntegerType v) { return std::uint32_t(~v & 3); }
std::int64_t outputValue(vqDevice*, const DeviceStateEPNode&, std::uint32_t w) { return w & 0xFFFF; }
std::uint32_t outputWord(vqDevice*, const DeviceStateEPNode&, IntegerType v) { return std::uint32_t(v & 0xFFFF); }
// With no demodulators known every source 0 to 7 is admitted.
std::int64_t syncValue(vqDevice* dev, const DeviceStateEPNode&, std::uint32_t w) {
  return w <= 7 && w <= KT7DemodCount(dev) - 1 ? w : kNoSync;
}
std::uint32_t syncWord(vqDevice* dev, const DeviceStateEPNode&, IntegerType v) {
  if (v > 7 || v > IntegerType(std::uint32_t(KT7DemodCount(dev) - 1))) return kNoSync;
  return v < 0 ? 0 : std::uint32_t(v);
}

using Decimation = detail::SettingWord<&decimationValue, &decimationWord>;
using Drive = detail::SettingWord<&driveValue, &driveWord>;
using Output = detail::SettingWord<&outputValue, &outputWord>;
using SyncSelect = detail::SettingWord<&syncValue, &syncWord>;

void convertSample(vqDevice* dev, const std::uint8_t* raw, DataDIOSample& sample) {
  sample.timestamp = kt7::extendTimestamp(dev->DevState->timestampEpochs[kEpochDIO], le::getU64(raw));
  sample.bits = le::getU32(raw + 8);
  sample.reserved = 0;
}
constexpr ReceivedDataFunc_t DIOInputReceivedData =
    &detail::receivedSample<DataDIOSample, kRawSampleLength, &convertSample>;

VQ_STATUS DIOInputReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  DataDIOSample sample{};
  std::memcpy(&sample, node->value.get(), sizeof sample);
  return ReturnParamValueDIOSample(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), 1, &sample);
}

using Entry = TreeNode::EnumEntry;
const Entry kExtClkValues[] = {{"Internal clock", 0, ""}, {"External clock", 1, ""}};
const Entry kDriveValues[] = {
    {"Drive off", 0, ""}, {"Drive lower 8bits", 1, ""}, {"Drive higher 8bits", 2, ""}, {"Drive all 16bits", 3, ""}};

void integerSetting(TreeNode& n, const char* shortText, std::int64_t from, std::int64_t to, std::int64_t byDefault) {
  n.setProperty("setting", true);
  n.setProperty("short", shortText);
  n.setProperty("read", "integer");
  n.setProperty("write", "integer");
  n.setProperty("from", from);
  n.setProperty("to", to);
  n.setProperty("default", byDefault);
}

}  // namespace

namespace NodeDefs {
namespace KT7 {
const NodeDef DIOs::Instance::node{"", 1, 165, [](TreeNode& n) { n.setProperty("short", "Nodes of a DIO."); }};
const NodeDef DIOs::Instance::ExtClk{"EXTCLK", 1, 166, [](TreeNode& n) {
                                       n.setProperty("setting", true);
                                       n.setProperty("short",
                                                     "Selects whether an external clock source should be used.");
                                       n.setProperty("detailed",
                                                     "The external clock needs to be applied to the DIO connector when "
                                                     "this node is set to 1.");
                                       n.setProperty("read", "integer");
                                       n.setProperty("write", "integer");
                                       n.setProperty("unit", "Boolean");
                                       n.setProperty("default", std::int64_t(0));
                                       n.setProperty("values", TreeNode::PropertyEnum<long long>{2, kExtClkValues});
                                     }};
const NodeDef DIOs::Instance::Decimation{
    "DECIMATION", 2, 167,
    [](TreeNode& n) { integerSetting(n, "Decimation for the sample rate of the DIO.", 0, 65535, 256); }};
const NodeDef DIOs::Instance::Drive{"DRIVE", 3, 168, [](TreeNode& n) {
                                      integerSetting(n, "Selects if the outputs should be driven.", 0, 3, 0);
                                      n.setProperty("values", TreeNode::PropertyEnum<long long>{4, kDriveValues});
                                    }};
const NodeDef DIOs::Instance::Output{"OUTPUT", 4, 169,
                                     [](TreeNode& n) { integerSetting(n, "Bits to output.", 0, 65535, 0); }};
const NodeDef DIOs::Instance::SyncSelect0{"SYNCSELECT0", 5, 170, [](TreeNode& n) {
                                            integerSetting(n, "Source to output the sync signal on bit0.", 0, 8, 8);
                                          }};
const NodeDef DIOs::Instance::SyncSelect1{"SYNCSELECT1", 6, 171, [](TreeNode& n) {
                                            integerSetting(n, "Source to output the sync signal on bit1.", 0, 8, 8);
                                          }};
const NodeDef DIOs::Instance::Input{"INPUT", 7, 172, [](TreeNode& n) {
                                      n.setProperty("short", "Samples of the input.");
                                      n.setProperty("read", "diosample");
                                      n.setProperty("stream", "diosample");
                                    }};
}  // namespace KT7
}  // namespace NodeDefs

namespace {

using Instance = NodeDefs::KT7::DIOs::Instance;

// The six setting words of a port, in the order of its register block.
struct Setting {
  const NodeDef* def{};
  std::uint32_t initialWord{};
  NamedReceived received;
  NamedRead read;
  NamedWriteNumber write;
};

const Setting kSettings[] = {
    {&Instance::ExtClk, 0, &DeviceStateBoolReceivedData, &DeviceStateBoolReadData, &DeviceStateBoolWriteDataNumber},
    {&Instance::Decimation,
     1000,
     {&Decimation::received, "DIODecimationReceivedData"},
     {&Decimation::read, "DIODecimationReadData"},
     {&Decimation::write, "DIODecimationWriteDataNumber"}},
    {&Instance::Drive,
     3,
     {&Drive::received, "DIODriveReceivedData"},
     {&Drive::read, "DIODriveReadData"},
     {&Drive::write, "DIODriveWriteDataNumber"}},
    {&Instance::Output,
     0,
     {&Output::received, "DIOOutputReceivedData"},
     {&Output::read, "DIOOutputReadData"},
     {&Output::write, "DIOOutputWriteDataNumber"}},
    {&Instance::SyncSelect0,
     8,
     {&SyncSelect::received, "DIOSyncSelectReceivedData"},
     {&SyncSelect::read, "DIOSyncSelectReadData"},
     {&SyncSelect::write, "DIOSyncSelectWriteDataNumber"}},
    {&Instance::SyncSelect1,
     8,
     {&SyncSelect::received, "DIOSyncSelectReceivedData"},
     {&SyncSelect::read, "DIOSyncSelectReadData"},
     {&SyncSelect::write, "DIOSyncSelectWriteDataNumber"}},
};

}  // namespace

std::uint32_t KT7DemodCount(vqDevice* dev) {
  const DeviceStateNodeGroup* demods = DeviceStateFindGroup(dev, kDemodsNodeId);
  if (demods == nullptr || !demods->root) return 0;
  return std::uint32_t(demods->root->children.size());
}

VQ_STATUS ReturnParamValueDIOSample(const std::shared_ptr<VQFifo>& fifo, std::uint16_t reference, std::uint16_t session,
                                    std::uint32_t EPId, std::uint16_t flags, const DataDIOSample* sample) {
  return detail::returnSampleRecord(fifo, kSampleWriterName, reference, session, EPId, record::kDioSample, flags,
                                    sample, sizeof *sample);
}

VQ_STATUS CreateChildrenDIO(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                            std::uint16_t, const Features_t& rows, std::uint32_t count) {
  if (!detail::unitBlocksFit(rows, count, 4 * std::uint32_t(std::size(kSettings)), kRawSampleLength)) {
    return VQ_LENGTH;
  }
  DeviceState& state = *dev->DevState;
  state.DIOCount = rows[0]->repetitions;
  for (std::uint32_t i = 0; i < state.DIOCount; ++i) {
    const std::shared_ptr<TreeNode> instance = DeviceStateCreateNode(dev, root, Instance::node);
    std::uint32_t offset = 0;
    for (const Setting& setting : kSettings) {
      const VQ_STATUS status = detail::createSettingEP(dev, group, instance, *setting.def, rows[0], i, offset,
                                                       setting.initialWord, setting.received, setting.read,
                                                       setting.write);
      if (status != VQ_SUCCESS) return status;
      offset += 4;
    }
    const VQ_STATUS status = detail::createSampleEP(dev, group, instance, Instance::Input, sizeof(DataDIOSample),
                                                    kRawSampleLength, rows[1], i, record::kDioSample, &DIOInputReadData,
                                                    DIOInputReceivedData);
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

}  // namespace norvex
