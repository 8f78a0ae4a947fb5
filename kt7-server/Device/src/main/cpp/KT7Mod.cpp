// The modulator group (MODS): per modulator one 16-byte block (FM
// coefficient word and three configuration words) shown as MODE, SIDEBAND
// and FMCOEFF, and the modulation samples computed from the samples of its
// three demodulators.

#include "KT7Conversions.hpp"
#include "KT7UnitGroups.hpp"
#include "LittleEndian.hpp"
#include "ReturnParam.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <complex>
#include <cstring>

namespace norvex {

namespace {

using detail::integerSetting;

constexpr std::uint32_t kBlockLength = 16;
constexpr std::uint32_t kBlockOffset = 4;
constexpr std::uint32_t kSampleBufferLength = 208;
constexpr std::uint32_t kLargestCoefficientWord = 131071;
constexpr std::size_t kBesselPoints = 1024;

// Positions in a modulator's list of related endpoints.
enum ModEntry : std::uint32_t { kFMCoeff = 0, kMode = 1, kSideband = 2 };

// The SAMPLE buffer: carrier (A) and sideband (B, C) slots and their flags.
constexpr std::uint32_t kSlotOffset[3] = {0, 72, 136};
constexpr std::uint32_t kFlagOffset[3] = {64, 200, 204};

struct ModModeRow {
  std::int32_t RegWord1;
  std::int32_t RegWord2;
  std::int32_t RegWord3;
  std::int32_t FMEnabled;
  std::int32_t ModeValue;
  std::int32_t SidebandValue;  // -1: no sideband
  const char* Label;
  std::int32_t SidebandDemods;  // sideband demodulators a sample needs; 0: no samples
};

const ModModeRow ModModeTable[8] = {
    {0, 0, 4, 0, 0, -1, "off", 0},           {1, 2, 8, 0, 1, 0, "AM both", 1},
    {1, 0, 12, 0, 1, 1, "AM upper", 1},      {2, 0, 16, 0, 1, 2, "AM lower", 1},
    {1, 2, 20, 0, 2, 0, "F Demod both", 2},  {1, 0, 24, 0, 2, 1, "F Demod upper", 2},
    {2, 0, 28, 0, 2, 2, "F Demod lower", 2}, {0, 0, 32, 1, 3, -1, "F Mod", 0},
};

// ---- the register block ----

struct Block {
  std::int32_t words[4];
};
struct Settings {
  std::size_t row;
  int mode;
  int sideband;
  double coefficient;
};

Block blockOf(const DeviceStateEPNode& node) {
  Block b{};
  std::memcpy(b.words, node.value.get(), kBlockLength);
  return b;
}
void setBlock(DeviceStateEPNode& node, const Block& b) { std::memcpy(node.value.get(), b.words, kBlockLength); }

std::size_t rowOf(const Block& b) {
  for (std::size_t r = 0; r < 8; ++r) {
    const ModModeRow& row = ModModeTable[r];
    if (row.RegWord1 == b.words[1] && row.RegWord2 == b.words[2] && row.RegWord3 == b.words[3]) return r;
  }
  return 0;
}
Settings decode(const Block& b) {
  const std::size_t row = rowOf(b);
  return {row, ModModeTable[row].ModeValue, std::max(ModModeTable[row].SidebandValue, 0),
          kt7::modFMCoeff(std::uint32_t(b.words[0]))};
}
// The first row of that mode whose sideband matches (or that has none).
std::size_t selectRow(int mode, int sideband) {
  for (std::size_t r = 0; r < 8; ++r) {
    const ModModeRow& row = ModModeTable[r];
    if (row.ModeValue == mode && (row.SidebandValue == sideband || row.SidebandValue == -1)) return r;
  }
  return 0;
}

// The FMCOEFF endpoint, which holds the block, of any leaf of a modulator.
EPNodePtr blockNode(vqDevice* dev, const DeviceStateEPNode& node) {
  const EPNodePtr block = detail::linkedEP(dev, node, kFMCoeff);
  return block && block->value && block->valueSize >= kBlockLength ? block : nullptr;
}
void setModeRow(vqDevice* dev, const DeviceStateEPNode& block, std::size_t row) {
  DeviceState& state = *dev->DevState;
  if (block.repetition >= 0 && std::size_t(block.repetition) < state.ModModeRow.size()) {
    state.ModModeRow[std::size_t(block.repetition)] = std::int32_t(row);
  }
}

VQ_STATUS pushInteger(vqDevice* dev, std::int32_t EPId, std::int64_t value) {
  return ReturnParamValueInteger(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(EPId), 0, value);
}
VQ_STATUS pushDouble(vqDevice* dev, std::int32_t EPId, double value) {
  return ReturnParamValueDouble(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(EPId), 0, value);
}
int requestedSetting(IntegerType n, int last) { return int(std::clamp<IntegerType>(n, 0, last)); }

// ---- handlers ----

VQ_STATUS ModFMCoeffReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  const EPNodePtr block = blockNode(dev, *node);
  if (!block) return VQ_NOT_FOUND;
  if (length < kBlockLength) return VQ_LENGTH;
  const Settings before = decode(blockOf(*block));
  Block received{};
  std::memcpy(received.words, data, kBlockLength);
  setBlock(*block, received);
  const Settings after = decode(received);
  setModeRow(dev, *block, after.row);
  VQ_STATUS status = VQ_SUCCESS;
  if (after.mode != before.mode) status = pushInteger(dev, detail::linkedEPId(*node, kMode), after.mode);
  if (status == VQ_SUCCESS && after.sideband != before.sideband) {
    status = pushInteger(dev, detail::linkedEPId(*node, kSideband), after.sideband);
  }
  if (status != VQ_SUCCESS || after.coefficient == before.coefficient) return status;
  return pushDouble(dev, block->EPId, after.coefficient);
}

VQ_STATUS ModFMCoeffReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  const EPNodePtr block = blockNode(dev, *node);
  if (!block) return VQ_NOT_FOUND;
  return ReturnParamValueDouble(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), 1,
                                decode(blockOf(*block)).coefficient);
}
VQ_STATUS ModModeReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  const EPNodePtr block = blockNode(dev, *node);
  if (!block) return VQ_NOT_FOUND;
  return ReturnParamValueInteger(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), 1,
                                 decode(blockOf(*block)).mode);
}
VQ_STATUS ModSidebandReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  const EPNodePtr block = blockNode(dev, *node);
  if (!block) return VQ_NOT_FOUND;
  return ReturnParamValueInteger(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), 1,
                                 decode(blockOf(*block)).sideband);
}

// The three write handlers: apply the one value, answer the written leaf,
// then report the other two leaves where they moved.
enum class Leaf { Mode, Sideband, FMCoeff };

VQ_STATUS writeSetting(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session, Leaf leaf,
                       DoubleType value, IntegerType n) {
  const int mode = requestedSetting(n, 3);
  const int sideband = requestedSetting(n, 2);
  // Not a number or an infinity names no coefficient: the one in effect stays.
  const bool coefficientGiven = leaf == Leaf::FMCoeff && std::isfinite(value);
  bool changed[3] = {false, false, false};
  int newMode = 0;
  int newSideband = 0;
  double newCoefficient = 0;
  const VQ_STATUS status = ModGetSettings(dev, node, leaf == Leaf::Mode ? &mode : nullptr,
                                          leaf == Leaf::Sideband ? &sideband : nullptr,
                                          coefficientGiven ? &value : nullptr, &changed[0], &changed[1], &changed[2],
                                          &newMode, &newSideband, &newCoefficient);
  if (status != VQ_SUCCESS) return status;
  const std::int32_t ids[3] = {detail::linkedEPId(*node, kMode), detail::linkedEPId(*node, kSideband),
                               detail::linkedEPId(*node, kFMCoeff)};
  const std::size_t own = std::size_t(leaf);
  VQ_STATUS replied = own == 2 ? ReturnParamValueDouble(dev->rdFifo_i, reference, session, std::uint32_t(ids[2]),
                                                        changed[2] ? 0 : 1, newCoefficient)
                               : ReturnParamValueInteger(dev->rdFifo_i, reference, session, std::uint32_t(ids[own]),
                                                         changed[own] ? 0 : 1, own == 0 ? newMode : newSideband);
  for (std::size_t other = 0; other < 3 && replied == VQ_SUCCESS; ++other) {
    if (other == own || !changed[other]) continue;
    replied = other == 2 ? pushDouble(dev, ids[2], newCoefficient)
                         : pushInteger(dev, ids[other], other == 0 ? newMode : newSideband);
  }
  return replied;
}

VQ_STATUS ModModeWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session,
                                 DoubleType value, IntegerType n) {
  return writeSetting(dev, node, reference, session, Leaf::Mode, value, n);
}
VQ_STATUS ModSidebandWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                     std::uint16_t session, DoubleType value, IntegerType n) {
  return writeSetting(dev, node, reference, session, Leaf::Sideband, value, n);
}
VQ_STATUS ModFMCoeffWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference,
                                    std::uint16_t session, DoubleType value, IntegerType n) {
  return writeSetting(dev, node, reference, session, Leaf::FMCoeff, value, n);
}

VQ_STATUS ModSampleReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  DataDemodSample sample{};
  std::memcpy(&sample, node->value.get(), sizeof sample);
  return ReturnParamValueDemodSample(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), 1, &sample);
}

// ---- modulation samples ----

struct BesselTable {
  double argument[kBesselPoints];
  double ratio[kBesselPoints];
};

const BesselTable& besselTable() {
  static const BesselTable table = [] {
    BesselTable t{};
    for (std::size_t i = 0; i < kBesselPoints; ++i) {
      t.argument[i] = double(i) * 2.4 / 1023;
      t.ratio[i] = ::j1(t.argument[i]) / ::j0(t.argument[i]);
      assert((i == 0 || t.ratio[i] > t.ratio[i - 1]) && "BesselValues are not monotonic");
    }
    return t;
  }();
  return table;
}

using Complex = std::complex<double>;
Complex complexOf(const DataDemodSample& s) { return {s.x, s.y}; }
double magnitude(const Complex& z) { return std::hypot(z.real(), z.imag()); }

// x and y of an amplitude-modulation sample; c is absent for one sideband.
void amplitudeModulation(const Complex& a, const Complex& b, const Complex* c, DataDemodSample& out) {
  if (c == nullptr) {
    out.x = magnitude(b / a);
    out.y = magnitude(b);
    return;
  }
  out.x = magnitude(b / a + std::conj(*c / a));
  out.y = magnitude(b + *c);
}

void frequencyDemodulation(const Complex& a, const Complex& b, const Complex& c, double frequency,
                           DataDemodSample& out) {
  const double r = magnitude((b / a - std::conj(c / a)) / 2.0);
  out.x = ModModulationIndex(r) * frequency;
  out.y = magnitude(b + c);
}

DataDemodSample* slot(DeviceStateEPNode& node, std::uint32_t s) {
  return reinterpret_cast<DataDemodSample*>(node.value.get() + kSlotOffset[s]);
}
std::int32_t flag(const DeviceStateEPNode& node, std::uint32_t s) {
  std::int32_t f;
  std::memcpy(&f, node.value.get() + kFlagOffset[s], 4);
  return f;
}
void setFlag(DeviceStateEPNode& node, std::uint32_t s, std::int32_t f) {
  std::memcpy(node.value.get() + kFlagOffset[s], &f, 4);
}

// ---- node definitions ----

using Entry = TreeNode::EnumEntry;
const Entry kModeValues[] = {{"Off", 0, ""},
                             {"Amplitude modulation", 1, ""},
                             {"Frequency demodulation", 2, ""},
                             {"Frequency modulation", 3, ""}};
const Entry kSidebandValues[] = {{"Both", 0, ""}, {"Upper", 1, ""}, {"Lower", 2, ""}};

const NodeDef kInstanceNode{"", 1, 83, [](TreeNode& n) { n.setProperty("short", "Nodes of a Modulator."); }};
const NodeDef kFMCoeffNode{"FMCOEFF", 1, 84, [](TreeNode& n) {
                             n.setProperty("setting", true);
                             n.setProperty("precision", std::int64_t(5));
                             n.setProperty("short", "Frequency Modulation Coefficient.");
                             n.setProperty("note", "this node is only active in FM-mode (MODE=3).");
                             n.setProperty("read", "double");
                             n.setProperty("write", "double");
                             n.setProperty("from", 0.0);
                             n.setProperty("to", 12.56618);
                             n.setProperty("default", 0.0);
                           }};
const NodeDef kModeNode{"MODE", 2, 85, [](TreeNode& n) {
                          integerSetting(n, "Modulation mode.");
                          n.setProperty("default", std::int64_t(0));
                          n.setProperty("values", TreeNode::PropertyEnum<long long>{4, kModeValues});
                        }};
const NodeDef kSidebandNode{"SIDEBAND", 3, 86, [](TreeNode& n) {
                              integerSetting(n, "Sideband selector.");
                              n.setProperty("default", std::int64_t(0));
                              n.setProperty("values", TreeNode::PropertyEnum<long long>{3, kSidebandValues});
                            }};
const NodeDef kSampleNode{"SAMPLE", 4, 87, [](TreeNode& n) {
                            n.setProperty("short", "Modulation Samples.");
                            n.setProperty("read", "demodsample");
                            n.setProperty("stream", "demodsample");
                          }};

// A leaf of modulator n: only FMCOEFF has register data (the block); MODE
// and SIDEBAND work on it, SAMPLE on its own buffer.
EPNodePtr leafEP(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& instance,
                 const NodeDef& def, std::uint32_t size, std::uint32_t registerLength, Feature* row, std::uint32_t n,
                 ReadDataFunc_t read, WriteDataNumberFunc_t write) {
  const std::int32_t offset = registerLength != 0 ? std::int32_t(kBlockOffset) : 0;
  EPNodePtr node = DeviceStateCreateEP(dev, group, instance, def, size, std::int32_t(registerLength), row,
                                       std::int32_t(n), offset, -1);
  node->ReadDataFunc = read;
  node->WriteDataNumberFunc = write;
  return node;
}

VQ_STATUS createModulator(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                          Feature* row, std::uint32_t n) {
  DeviceState& state = *dev->DevState;
  const std::shared_ptr<TreeNode> instance = DeviceStateCreateNode(dev, root, kInstanceNode);
  const EPNodePtr mode = leafEP(dev, group, instance, kModeNode, 0, 0, row, n, &ModModeReadData,
                                &ModModeWriteDataNumber);
  const EPNodePtr sideband = leafEP(dev, group, instance, kSidebandNode, 0, 0, row, n, &ModSidebandReadData,
                                    &ModSidebandWriteDataNumber);
  const EPNodePtr coefficient = leafEP(dev, group, instance, kFMCoeffNode, kBlockLength, kBlockLength, row, n,
                                       &ModFMCoeffReadData, &ModFMCoeffWriteDataNumber);
  coefficient->ReceivedDataFunc = &ModFMCoeffReceivedData;
  coefficient->WriteToDeviceFunc = &DeviceStateWriteEPBuffer;
  coefficient->RequestFromDeviceFunc = &DeviceStateRequestEPData;
  std::memset(coefficient->value.get(), 0, kBlockLength);
  VQ_STATUS status = DeviceStateEnableStreamEP(dev, coefficient->EPId);
  if (status != VQ_SUCCESS) return status;
  const std::int32_t ids[3] = {coefficient->EPId, mode->EPId, sideband->EPId};
  for (const EPNodePtr& leaf : {mode, sideband, coefficient}) {
    status = DeviceStateSetEPData(dev, leaf, sizeof ids, reinterpret_cast<const std::uint8_t*>(ids));
    if (status != VQ_SUCCESS) return status;
  }
  const EPNodePtr sample = leafEP(dev, group, instance, kSampleNode, kSampleBufferLength, 0, row, n, &ModSampleReadData,
                                  nullptr);
  status = DeviceStateConnectEPBuffer(dev, sample, record::kDemodSample);
  if (status != VQ_SUCCESS) return status;
  state.ModSampleEPId[n] = sample->EPId;
  return VQ_SUCCESS;
}

}  // namespace

double ModModulationIndex(double ratio) {
  const BesselTable& t = besselTable();
  if (std::isnan(ratio)) return 0;
  const std::size_t j = std::min<std::size_t>(
      std::size_t(std::lower_bound(t.ratio, t.ratio + kBesselPoints, ratio) - t.ratio), kBesselPoints - 1);
  if (j == 0) return t.argument[0];
  if (t.ratio[j - 1] <= ratio && ratio < t.ratio[j]) {
    return t.argument[j - 1] +
           (ratio - t.ratio[j - 1]) * (t.argument[j] - t.argument[j - 1]) / (t.ratio[j] - t.ratio[j - 1]);
  }
  return 0;
}

VQ_STATUS ModCreateBesselValues() {
  besselTable();
  return VQ_SUCCESS;
}

VQ_STATUS ModGetSettings(vqDevice* dev, const EPNodePtr& node, const int* mode, const int* sideband,
                         const double* coefficient, bool* modeChanged, bool* sidebandChanged, bool* coefficientChanged,
                         int* modeOut, int* sidebandOut, double* coefficientOut) {
  const EPNodePtr block = blockNode(dev, *node);
  if (!block) return VQ_NOT_FOUND;
  const Block current = blockOf(*block);
  const Settings before = decode(current);
  const int newMode = mode != nullptr ? std::clamp(*mode, 0, 3) : before.mode;
  const int newSideband = sideband != nullptr ? std::clamp(*sideband, 0, 2) : before.sideband;
  const std::size_t row = selectRow(newMode, newSideband);
  std::int32_t word = 0;
  if (ModModeTable[row].FMEnabled != 0) {
    if (coefficient != nullptr) {
      word = std::int32_t(kt7::modFMCoeffWord(*coefficient).value_or(std::uint32_t(std::max(current.words[0], 0))));
    } else if (current.words[0] >= 0 && std::uint32_t(current.words[0]) <= kLargestCoefficientWord) {
      // The coefficient in effect keeps its word: converted back and
      // truncated, it could lose a step at every other setting written.
      word = current.words[0];
    } else {
      word = std::int32_t(kt7::modFMCoeffWord(before.coefficient).value_or(0));
    }
  }
  const Block updated{{word, ModModeTable[row].RegWord1, ModModeTable[row].RegWord2, ModModeTable[row].RegWord3}};
  const Settings after = decode(updated);
  if (modeOut != nullptr) *modeOut = after.mode;
  if (sidebandOut != nullptr) *sidebandOut = after.sideband;
  if (coefficientOut != nullptr) *coefficientOut = after.coefficient;
  setModeRow(dev, *block, row);
  setBlock(*block, updated);
  const VQ_STATUS status = DeviceStateEPNodesEnable(dev->DevState->endpoints, block->EPId);
  if (status != VQ_SUCCESS) return status;
  if (modeChanged != nullptr) *modeChanged = after.mode != before.mode;
  if (sidebandChanged != nullptr) *sidebandChanged = after.sideband != before.sideband;
  if (coefficientChanged != nullptr) *coefficientChanged = !(after.coefficient == before.coefficient);
  return VQ_SUCCESS;
}

VQ_STATUS ModFeedSample(vqDevice* dev, std::uint32_t demod, const DataDemodSample& sample) {
  DeviceState& state = *dev->DevState;
  const std::uint32_t m = demod / 3;
  if (m >= state.ModSampleEPId.size()) return VQ_SUCCESS;
  const std::int32_t row = state.ModModeRow[m];
  if (row < 0 || row >= 8 || ModModeTable[row].SidebandDemods == 0) return VQ_SUCCESS;
  const EPNodePtr node = DeviceStateEPNodesGet(state.endpoints, state.ModSampleEPId[m]);
  if (!node || !node->value || node->valueSize < kSampleBufferLength) return VQ_SUCCESS;
  const ModModeRow& mode = ModModeTable[row];
  const std::uint32_t s = demod - 3 * m;
  std::memcpy(slot(*node, s), &sample, sizeof sample);
  setFlag(*node, s, 1);
  const bool complete = flag(*node, 0) != 0 && flag(*node, 1) != 0 && (mode.SidebandDemods == 1 || flag(*node, 2) != 0);
  if (!complete || !node->fifo) return VQ_SUCCESS;
  // A full FIFO loses the sample: the dispatcher is behind, and the device
  // loop slows down as for any other full stream.
  FifoWriter writer(node->fifo, sizeof(DataDemodSample));
  if (!writer.valid()) return VQ_OVERFLOW;
  DataDemodSample a{}, b{}, c{};
  std::memcpy(&a, slot(*node, 0), sizeof a);
  std::memcpy(&b, slot(*node, 1), sizeof b);
  std::memcpy(&c, slot(*node, 2), sizeof c);
  DataDemodSample out{};
  out.timestamp = sample.timestamp;
  const bool both = mode.SidebandValue == 0;
  const Complex ca = complexOf(a), cb = complexOf(b), cc = complexOf(c);
  if (mode.SidebandDemods == 1) {
    amplitudeModulation(ca, cb, both ? &cc : nullptr, out);
  } else {
    frequencyDemodulation(ca, cb, both ? cc : cb, b.frequency, out);
  }
  out.frequency = b.frequency;
  out.phase = b.phase;
  out.dio = sample.dio;
  out.reserved = 0;
  out.auxin0 = sample.auxin0;
  out.auxin1 = sample.auxin1;
  for (std::uint32_t f = 0; f < 3; ++f) setFlag(*node, f, 0);
  std::memcpy(writer.data(), &out, sizeof out);
  std::memcpy(node->value.get(), &out, sizeof out);
  writer.commit();
  return VQ_SUCCESS;
}

VQ_STATUS CreateChildrenMod(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                            std::uint16_t, const Features_t& rows, std::uint32_t count) {
  if (count != 1 || rows.size() != 1) return VQ_LENGTH;
  ModCreateBesselValues();
  DeviceState& state = *dev->DevState;
  state.ModModeRow.fill(0);
  state.ModSampleEPId.fill(-1);
  std::uint32_t modulators = rows[0]->repetitions;
  state.ModCount = 0;
  if (modulators == 0) return VQ_SUCCESS;
  if (rows[0]->stride < kBlockOffset + kBlockLength) {
    VQLOG(error) << "The modulator block stride " << rows[0]->stride << " cannot hold a modulator.";
    return VQ_LENGTH;
  }
  // The mode rows and sample endpoints of the device state know eight.
  if (modulators > state.ModSampleEPId.size()) {
    VQLOG(warning) << "The device announces " << modulators << " modulators; only the first "
                   << state.ModSampleEPId.size() << " are served.";
    modulators = std::uint32_t(state.ModSampleEPId.size());
  }
  state.ModCount = modulators;
  for (std::uint32_t n = 0; n < modulators; ++n) {
    const VQ_STATUS status = createModulator(dev, group, root, rows[0], n);
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

}  // namespace norvex
