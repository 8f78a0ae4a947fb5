// The amplifier accessories on the two backplane ports (QCTRLS): the QCtrl
// feature names the ports' register window and the accessory type per port.
// A current amplifier (CAMP<p>) is driven through one control word in its
// window; a transimpedance amplifier (TAMP<p>) through accessory register
// commands (22 read, 21 write, 24 update, 23 status poll).

#include "KT7SignalGroups.hpp"
#include "LittleEndian.hpp"
#include "ReturnParam.hpp"
#include "VQLogger.hpp"

#include <boost/format.hpp>

#include <algorithm>
#include <cstring>

namespace norvex {

namespace {

constexpr std::uint32_t QCtrlTypeCAmp = 0x81;
constexpr std::uint32_t QCtrlTypeTAmp = 0x82;
constexpr std::uint32_t kPayloadSize = 24;
constexpr std::uint32_t CAmpShuntTable[7] = {0, 10, 100, 1000, 10000, 100000, 1000000};
constexpr std::uint32_t kCurrentGains[7] = {100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

}  // namespace

namespace kt7 {

std::uint32_t campShuntIndex(std::int64_t ohm) {
  std::uint32_t i = 0;
  while (i < 6 && ohm >= std::int64_t((CAmpShuntTable[i] + CAmpShuntTable[i + 1]) / 2)) ++i;
  return i;
}

std::uint16_t CAmpControlWord(std::uint32_t shunt, bool gain10, bool dc, bool singleEnded) {
  std::uint32_t w = shunt >= 1 && shunt <= 6 ? (1u << (shunt - 1)) & 0x3F : 0;
  if (singleEnded) w |= 1u << 6;
  if (dc) w |= 3u << 7;
  if (gain10) w |= 1u << 9;
  return std::uint16_t(w);
}

std::uint32_t tampCurrentGainWord(std::int64_t gain) {
  std::uint32_t i = 0;
  while (i < 6 && gain >= std::int64_t(std::uint32_t(kCurrentGains[i] + kCurrentGains[i + 1]) >> 1)) ++i;
  return i;
}

std::int64_t tampCurrentGain(std::uint32_t word) { return word <= 6 ? kCurrentGains[word] : 0; }

std::uint32_t tampOffsetWord(double volts) {
  if (volts < -0.01) return 65535;
  if (volts > 0.01) return 0;
  if (volts != volts) return 32767;
  return std::uint32_t(((0.01 - volts) * 65535.0) / 0.02);
}

double tampOffset(std::uint32_t word) { return -((word / 65535.0) * 0.02 - 0.01); }

std::uint32_t tampBiasWord(double volts) {
  if (volts < -10.0) return 65535;
  if (volts > 10.0) return 0;
  if (volts != volts) return 32767;
  return std::uint32_t(((10.0 - volts) * 65535.0) / 20.0);
}

double tampBias(std::uint32_t word) { return -((word / 65535.0) * 20.0 - 10.0); }

}  // namespace kt7

using namespace kt7io;

namespace {

// ---- current amplifier ----

std::uint64_t state64(const DeviceStateEPNode& node) {
  std::uint64_t v = 0;
  if (node.value && node.valueSize >= 8) std::memcpy(&v, node.value.get(), 8);
  return v;
}
void setState64(DeviceStateEPNode& node, std::uint64_t v) {
  if (node.value && node.valueSize >= 8) std::memcpy(node.value.get(), &v, 8);
}

enum CAmpNode { kShunt, kGain, kDC, kSingleEnded };

template <CAmpNode N>
std::int64_t campValue(std::uint64_t state) {
  if (N == kShunt) return state <= 6 ? CAmpShuntTable[state] : 0;
  if (N == kGain) return state == 1 ? 10 : 1;
  return state != 0 ? 1 : 0;
}

template <CAmpNode N>
std::uint64_t campState(std::int64_t v) {
  if (N == kShunt) return kt7::campShuntIndex(v);
  if (N == kGain) return v > 4 ? 1 : 0;
  return v != 0 ? 1 : 0;
}

template <CAmpNode N>
VQ_STATUS ReceivedDataCAmpFlag(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  if (length < 8) return VQ_LENGTH;
  std::uint64_t v;
  std::memcpy(&v, data, 8);
  if (v == state64(*node)) return VQ_SUCCESS;
  setState64(*node, v);
  return reportInteger(dev, node->EPId, campValue<N>(v));
}

template <CAmpNode N>
VQ_STATUS ReadDataCAmp(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session) {
  return replyInteger(dev, node->EPId, tag, session, campValue<N>(state64(*node)));
}

template <CAmpNode N>
VQ_STATUS WriteDataNumberCAmp(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session,
                              DoubleType, IntegerType integer) {
  const std::uint64_t v = campState<N>(integer);
  const bool changed = v != state64(*node);
  setState64(*node, v);
  // The control word is written whole, through R.
  const std::int32_t owner = N == kShunt ? node->EPId : linkAt(*node, 0);
  const VQ_STATUS status = DeviceStateEPNodesEnable(dev->DevState->endpoints, owner);
  if (status != VQ_SUCCESS) return status;
  return answerInteger(dev, node->EPId, tag, session, changed, campValue<N>(v));
}

bool campNodes(vqDevice* dev, const DeviceStateEPNode& r, EPNodePtr (&nodes)[4]) {
  for (std::uint32_t k = 0; k < 4; ++k) {
    nodes[k] = DeviceStateEPNodesGet(dev->DevState->endpoints, linkAt(r, k));
    if (!nodes[k]) return false;
  }
  return true;
}

VQ_STATUS WriteCAmpControl(vqDevice* dev, const EPNodePtr& node, std::uint32_t address) {
  EPNodePtr nodes[4];
  if (!campNodes(dev, *node, nodes)) return VQ_NOT_FOUND;
  const std::uint16_t w = kt7::CAmpControlWord(std::uint32_t(state64(*nodes[kShunt])), state64(*nodes[kGain]) != 0,
                                               state64(*nodes[kDC]) != 0, state64(*nodes[kSingleEnded]) != 0);
  if (!node->value || node->valueSize == 0) return VQ_LENGTH;
  if (address == 0) return VQ_SUCCESS;
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; i += 2) {
    bytes[i] = std::uint8_t(w);
    bytes[i + 1] = std::uint8_t(w >> 8);
  }
  dev->usb().queueWriteBegin(address, 8);
  dev->usb().queueWriteData(bytes, 8);
  return VQ_SUCCESS;
}

VQ_STATUS ReceivedDataCAmpR(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  if (length != 8) return VQ_LENGTH;
  EPNodePtr nodes[4];
  if (!campNodes(dev, *node, nodes)) return VQ_NOT_FOUND;
  const std::uint64_t w = le::getU64(data);
  std::uint64_t shunt = 0;
  for (std::uint32_t bit = 0; bit < 6; ++bit) {
    if ((w >> bit) & 1) {
      shunt = bit + 1;
      break;
    }
  }
  if (shunt != state64(*node)) {
    setState64(*node, shunt);
    const VQ_STATUS status = reportInteger(dev, node->EPId, campValue<kShunt>(shunt));
    if (status != VQ_SUCCESS) return status;
  }
  const std::uint64_t flags[3] = {(w >> 9) & 1, (w >> 7) & 1, (w >> 6) & 1};
  for (std::uint32_t k = 0; k < 3; ++k) {
    const EPNodePtr& target = nodes[k + 1];
    const VQ_STATUS status = target->ReceivedDataFunc(dev, target, reinterpret_cast<const std::uint8_t*>(&flags[k]), 8);
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

using Entry = TreeNode::EnumEntry;
const Entry kShuntValues[] = {{"open, high ohmic", 0, ""}, {"10 Ohm", 10, ""},     {"100 Ohm", 100, ""},
                              {"1 kOhm", 1000, ""},        {"10 kOhm", 10000, ""}, {"100 kOhm", 100000, ""},
                              {"1 MOhm", 1000000, ""}};
const Entry kCAmpGainValues[] = {{"1x gain", 1, ""}, {"10x gain", 10, ""}};
const Entry kCAmpDCValues[] = {{"AC coupling", 0, ""}, {"DC coupling", 1, ""}};
const Entry kCAmpSEValues[] = {{"Differential inputs", 0, ""}, {"Single-ended inputs", 1, ""}};

const NodeDef kCAmpNode{"CAMP", 1, 192,
                        [](TreeNode& n) {
                          n.setProperty("short", "A VQ current-amplifier connected to a qctrl-port.");
                          n.setProperty("note",
                                        "An KT7-CAmp has to be connected to the device in order for this node to "
                                        "appear.");
                        },
                        true};
const NodeDef kTAmpNode{"TAMP", 2, 197,
                        [](TreeNode& n) {
                          n.setProperty("short", "A VQ transimpedance-amplifier connected to a qctrl-port.");
                          n.setProperty("note",
                                        "An KT7-TAmp has to be connected to the device in order that this node "
                                        "appears.");
                        },
                        true};
const NodeDef kCAmpRNode{"R", 1, 193, [](TreeNode& n) {
                           enumSetting(n, "Chooses a value for the shunt-resistor.", "Ohm", 0, 7, kShuntValues);
                         }};
const NodeDef kCAmpGainNode{"GAIN", 2, 194, [](TreeNode& n) {
                              enumSetting(n, "Switches gain between 1x and 10x.", "Gain", 1, 2, kCAmpGainValues);
                            }};
const NodeDef kCAmpDCNode{"DC", 3, 195, [](TreeNode& n) {
                            enumSetting(n, "Switches between AC coupling and DC coupling.", "Boolean", 0, 2,
                                        kCAmpDCValues);
                          }};
const NodeDef kCAmpSENode{"SINGLEENDED", 4, 196, [](TreeNode& n) {
                            enumSetting(n, "Switches between differential and single-ended input.", "Boolean", 0, 2,
                                        kCAmpSEValues);
                          }};

VQ_STATUS CreateChildrenCAmp(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& camp,
                             Feature* row) {
  EPNodePtr r = DeviceStateCreateEP(dev, group, camp, kCAmpRNode, 8, 8, row, 0, 0, -1);
  DeviceStateSetHandlers(*r, &ReceivedDataCAmpR, {&ReadDataCAmp<kShunt>, "ReadDataCAmpR"},
                         {&WriteDataNumberCAmp<kShunt>, "WriteDataNumberCAmpR"});
  r->WriteToDeviceFunc = &WriteCAmpControl;
  r->RequestFromDeviceFunc = &DeviceStateRequestEPData;
  VQ_STATUS status = DeviceStateEnableStreamEP(dev, r->EPId);
  if (status != VQ_SUCCESS) return status;
  EPNodePtr nodes[4] = {r, nullptr, nullptr, nullptr};
  nodes[kGain] = DeviceStateCreateEP(dev, group, camp, kCAmpGainNode, 8, 0, row, 0, 0, -1);
  DeviceStateSetHandlers(*nodes[kGain], {&ReceivedDataCAmpFlag<kGain>, "ReceivedDataCAmpGain"},
                         {&ReadDataCAmp<kGain>, "ReadDataCAmpGain"},
                         {&WriteDataNumberCAmp<kGain>, "WriteDataNumberCAmpGain"});
  nodes[kDC] = DeviceStateCreateEP(dev, group, camp, kCAmpDCNode, 8, 0, row, 0, 0, -1);
  DeviceStateSetHandlers(*nodes[kDC], {&ReceivedDataCAmpFlag<kDC>, "ReceivedDataCAmpDC"},
                         {&ReadDataCAmp<kDC>, "ReadDataCAmpDC"}, {&WriteDataNumberCAmp<kDC>, "WriteDataNumberCAmpDC"});
  nodes[kSingleEnded] = DeviceStateCreateEP(dev, group, camp, kCAmpSENode, 8, 0, row, 0, 0, -1);
  DeviceStateSetHandlers(*nodes[kSingleEnded], {&ReceivedDataCAmpFlag<kSingleEnded>, "ReceivedDataCAmpSingleEnded"},
                         {&ReadDataCAmp<kSingleEnded>, "ReadDataCAmpSingleEnded"},
                         {&WriteDataNumberCAmp<kSingleEnded>, "WriteDataNumberCAmpSingleEnded"});
  const std::uint32_t ids[4] = {std::uint32_t(r->EPId), std::uint32_t(nodes[kGain]->EPId),
                                std::uint32_t(nodes[kDC]->EPId), std::uint32_t(nodes[kSingleEnded]->EPId)};
  for (const EPNodePtr& node : nodes) {
    status = DeviceStateSetEPData(dev, node, sizeof ids, reinterpret_cast<const std::uint8_t*>(ids));
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

// ---- transimpedance amplifier ----

enum TAmpNode { kCurrentGain, kVoltageGain, kTAmpDC, kOffset, kExtBias, kBiasOut };

template <TAmpNode N>
constexpr bool isDouble() {
  return N == kOffset || N == kBiasOut;
}

template <TAmpNode N>
std::uint32_t tampWord(IntegerType v, DoubleType x) {
  switch (N) {
    case kCurrentGain: return kt7::tampCurrentGainWord(v);
    case kVoltageGain: return v <= 4 ? 1 : 0;
    case kTAmpDC:
    case kExtBias: return v != 0 ? 1 : 0;
    case kOffset: return kt7::tampOffsetWord(x);
    case kBiasOut: return kt7::tampBiasWord(x);
  }
  return 0;
}

template <TAmpNode N>
VQ_STATUS sendTAmp(vqDevice* dev, const DeviceStateEPNode& node, std::uint16_t tag, std::uint16_t session,
                   std::uint16_t flag) {
  const std::uint32_t w = word(node);
  const std::uint32_t id = std::uint32_t(node.EPId);
  switch (N) {
    case kCurrentGain: return ReturnParamValueInteger(dev->rdFifo_i, tag, session, id, flag, kt7::tampCurrentGain(w));
    case kVoltageGain: return ReturnParamValueInteger(dev->rdFifo_i, tag, session, id, flag, w != 0 ? 1 : 10);
    case kTAmpDC:
    case kExtBias: return ReturnParamValueInteger(dev->rdFifo_i, tag, session, id, flag, w != 0 ? 1 : 0);
    case kOffset: return ReturnParamValueDouble(dev->rdFifo_i, tag, session, id, flag, kt7::tampOffset(w));
    case kBiasOut: return ReturnParamValueDouble(dev->rdFifo_i, tag, session, id, flag, kt7::tampBias(w));
  }
  return VQ_SUCCESS;
}

template <TAmpNode N>
VQ_STATUS ReceivedDataTAmp(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t w = le::getU32(data);
  if (w == word(*node)) return VQ_SUCCESS;
  setWord(*node, w);
  return sendTAmp<N>(dev, *node, 0, record::kNoSession, 0);
}

template <TAmpNode N>
VQ_STATUS ReadDataTAmp(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session) {
  return sendTAmp<N>(dev, *node, tag, session, 1);
}

template <TAmpNode N>
VQ_STATUS WriteDataNumberTAmp(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session,
                              DoubleType value, IntegerType integer) {
  const std::uint32_t w = tampWord<N>(integer, value);
  const bool changed = w != word(*node);
  setWord(*node, w);
  const VQ_STATUS status = DeviceStateEPNodesEnable(dev->DevState->endpoints, node->EPId);
  if (status != VQ_SUCCESS) return status;
  return sendTAmp<N>(dev, *node, tag, session, changed ? 0 : 1);
}

void ignoreComplete(vqDevice*, const std::uint8_t*, std::uint32_t, void*) {}
void ignoreTimeout(vqDevice*, void*) {}

// The data buffer holds {port, accessory register index}.
VQ_STATUS WriteTAmp(vqDevice* dev, const EPNodePtr& node, std::uint32_t) {
  dev->DevState->tampState = 1;
  return DeviceStateCmdQCtrlWrite(dev, std::uint32_t(linkAt(*node, 0)), std::uint32_t(linkAt(*node, 1)), word(*node),
                                  &ignoreComplete, &ignoreTimeout, nullptr);
}

// Read-back contexts carry {EPId, register} in the pointer itself.
void* readBackContext(std::int32_t EPId, std::uint32_t reg) {
  return reinterpret_cast<void*>((std::uintptr_t(std::uint32_t(EPId)) << 32) | reg | (std::uintptr_t(1) << 31));
}

void TAmpReadBackComplete(vqDevice* dev, const std::uint8_t* answer, std::uint32_t length, void* context) {
  const std::int32_t EPId = std::int32_t(std::uint32_t(reinterpret_cast<std::uintptr_t>(context) >> 32));
  const EPNodePtr node = DeviceStateEPNodesGet(dev->DevState->endpoints, EPId);
  // A reply needs its flag word and the register word.
  if (!node || length < 8 || le::getU32(answer) == 0 || node->ReceivedDataFunc == nullptr) return;
  node->ReceivedDataFunc(dev, node, answer + 4, 4);
}

void TAmpUpdateCommandComplete(vqDevice* dev, const std::uint8_t*, std::uint32_t, void*) {
  dev->DevState->tampState = 1;
}

const Entry kTAmpGainValues[] = {{"100x", 100, ""},       {"1kx", 1000, ""},    {"10kx", 10000, ""},
                                 {"100kx", 100000, ""},   {"1Mx", 1000000, ""}, {"10Mx", 10000000, ""},
                                 {"100Mx", 100000000, ""}};
const Entry kTAmpDCValues[] = {{"AC Mode", 0, ""}, {"DC Mode", 1, ""}};
const Entry kTAmpVGainValues[] = {{"1x", 1, ""}, {"10x", 10, ""}};
const Entry kExtBiasValues[] = {{"External bias off", 0, ""}, {"External bias on", 1, ""}};

void biasSetting(TreeNode& n) {
  n.setProperty("setting", true);
  n.setProperty("precision", std::int64_t(3));
  n.setProperty("short", "Switches between internal and external bias.");
  n.setProperty("read", "double");
  n.setProperty("write", "double");
  n.setProperty("unit", "V");
  n.setProperty("default", 0.0);
}

const NodeDef kTAmpChannelNode{"", 3, 200,
                               [](TreeNode& n) { n.setProperty("short", "A Channel of a transimpedance amplifier."); }};
const NodeDef kCurrentGainNode{
    "CURRENTGAIN", 1, 201,
    [](TreeNode& n) { enumSetting(n, "Chooses a value for the current gain.", "Gain", 1000, 7, kTAmpGainValues); }};
const NodeDef kTAmpDCNode{"DC", 2, 202, [](TreeNode& n) {
                            enumSetting(n, "Switches between AC and DC Mode.", "Boolean", 1, 2, kTAmpDCValues);
                          }};
const NodeDef kVoltageGainNode{
    "VOLTAGEGAIN", 3, 203,
    [](TreeNode& n) { enumSetting(n, "Chooses a value for the voltage gain.", "Gain", 1, 2, kTAmpVGainValues); }};
const NodeDef kOffsetNode{"OFFSET", 4, 204, &biasSetting};
const NodeDef kExtBiasNode{"EXTBIAS", 2, 199, [](TreeNode& n) {
                             enumSetting(n, "Switches the external bias.", "Boolean", 0, 2, kExtBiasValues);
                           }};
const NodeDef kBiasOutNode{"BIASOUT", 1, 198, &biasSetting};

struct TAmpSetting {
  const NodeDef* def;
  std::int32_t width;
  std::uint32_t initial;
  ReceivedDataFunc_t received;
  ReadDataFunc_t read;
  WriteDataNumberFunc_t write;
};

template <TAmpNode N>
TAmpSetting setting(const NodeDef& def, std::uint32_t initial, std::int32_t width = 0) {
  return TAmpSetting{&def, width, initial, &ReceivedDataTAmp<N>, &ReadDataTAmp<N>, &WriteDataNumberTAmp<N>};
}

VQ_STATUS makeTAmpNode(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& parent,
                       Feature* row, std::uint32_t port, std::uint32_t reg, const TAmpSetting& s) {
  EPNodePtr node = DeviceStateCreateEP(dev, group, parent, *s.def, 4, s.width, row, 0, 0, -1);
  node->ReadDataFunc = s.read;
  node->WriteDataNumberFunc = s.write;
  node->ReceivedDataFunc = s.received;
  setWord(*node, s.initial);
  const std::uint32_t data[2] = {port, reg};
  const VQ_STATUS status = DeviceStateSetEPData(dev, node, sizeof data, reinterpret_cast<const std::uint8_t*>(data));
  if (status != VQ_SUCCESS) return status;
  node->WriteToDeviceFunc = &WriteTAmp;
  DeviceStateCmdQCtrlRead(dev, port, reg, &TAmpReadBackComplete, &ignoreTimeout, readBackContext(node->EPId, reg));
  return VQ_SUCCESS;
}

VQ_STATUS CreateChildrenTAmp(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& tamp,
                             Feature* row) {
  const std::uint32_t port = row->data.size() >= 4 ? le::getU32(row->data.data()) : 0;
  for (std::uint32_t c = 0; c < 2; ++c) {
    const std::shared_ptr<TreeNode> channel = DeviceStateCreateNode(dev, tamp, kTAmpChannelNode);
    channel->setIndex(c);
    const TAmpSetting settings[] = {setting<kCurrentGain>(kCurrentGainNode, 1), setting<kTAmpDC>(kTAmpDCNode, 1),
                                    setting<kVoltageGain>(kVoltageGainNode, 1), setting<kOffset>(kOffsetNode, 32767)};
    const std::uint32_t regs[] = {2 + 4 * c, 4 + 4 * c, 3 + 4 * c, 5 + 4 * c};
    for (std::uint32_t k = 0; k < 4; ++k) {
      const VQ_STATUS status = makeTAmpNode(dev, group, channel, row, port, regs[k], settings[k]);
      if (status != VQ_SUCCESS) return status;
    }
  }
  VQ_STATUS status = makeTAmpNode(dev, group, tamp, row, port, 0, setting<kExtBias>(kExtBiasNode, 0));
  if (status == VQ_SUCCESS)
    status = makeTAmpNode(dev, group, tamp, row, port, 1, setting<kBiasOut>(kBiasOutNode, 32767, 4));
  if (status != VQ_SUCCESS) return status;
  return DeviceStateCmdTAmpUpdate(dev, port, &TAmpUpdateCommandComplete, &ignoreTimeout, nullptr);
}

// ---- ports ----

using AccessoryBuilder = VQ_STATUS (*)(vqDevice*, DeviceStateNodeGroup*, const std::shared_ptr<TreeNode>&, Feature*);

VQ_STATUS initAccessory(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& qctrls,
                        const NodeDef& def, AccessoryBuilder build, Feature* row, std::uint32_t port) {
  const std::shared_ptr<TreeNode> node = DeviceStateCreateNode(dev, qctrls, def);
  // Named after the port, not the position.
  node->setIndex(port);
  return build(dev, group, node, row);
}

VQ_STATUS QCtrlInitTAmp(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& qctrls,
                        Feature* row, std::uint32_t port) {
  return initAccessory(dev, group, qctrls, kTAmpNode, &CreateChildrenTAmp, row, port);
}

VQ_STATUS QCtrlInitPort(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& qctrls,
                        std::uint32_t type, Feature* row, std::uint32_t port) {
  VQLOG(debug) << boost::format("QCtrl %d: type=%d (0x%04x).") % port % type % type;
  if (type == QCtrlTypeCAmp) {
    VQLOG(info) << "Initializing CAmp.";
    return initAccessory(dev, group, qctrls, kCAmpNode, &CreateChildrenCAmp, row, port);
  }
  if (type == QCtrlTypeTAmp) {
    VQLOG(info) << "Initializing TAmp.";
    return QCtrlInitTAmp(dev, group, qctrls, row, port);
  }
  return VQ_SUCCESS;
}

}  // namespace

VQ_STATUS KT7ReadFeaturesQCtrl(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                               std::uint16_t, const char* name, const std::uint8_t* data, std::uint32_t length) {
  if (length < kPayloadSize) {
    VQLOG(error) << boost::format("QCtrl feature payload of %u bytes is shorter than %u; no accessory detected.") %
                        length % kPayloadSize;
    return VQ_LENGTH;
  }
  const std::uint32_t start = le::getU32(data);
  const std::uint32_t rowLength = le::getU32(data + 4);
  const std::uint32_t stride = le::getU32(data + 8);
  VQLOG(debug) << boost::format("KT7ReadFeaturesQCtrl: StartAddress = %08x, Reps = %u, Modulo = %u") % start %
                      le::getU32(data + 12) % stride;
  DeviceState& state = *dev->DevState;
  VQ_STATUS status = FeatureMapReserve(state.featureMap, 2);
  if (status == VQ_OUT_OF_MEMORY) VQ_THROW(VQDeviceException("need space for qctrl"));
  if (status != VQ_SUCCESS) return status;
  Feature* rows[2] = {nullptr, nullptr};
  for (std::uint32_t port = 0; port < 2; ++port) {
    status = FeatureMapInsert(state.featureMap, start + 8 * port, 1, stride, rowLength, name, &rows[port]);
    if (status == VQ_SUCCESS) status = DeviceStateNodeGroupAddFeature(dev, group, rows[port]);
    if (status != VQ_SUCCESS) return status;
    const std::uint8_t word[4] = {std::uint8_t(port), 0, 0, 0};
    FeatureSetData(rows[port], word, 4);
  }
  status = QCtrlInitPort(dev, group, root, le::getU32(data + 16), rows[0], 0);
  if (status != VQ_SUCCESS) return status;
  return QCtrlInitPort(dev, group, root, le::getU32(data + 20), rows[1], 1);
}

}  // namespace norvex
