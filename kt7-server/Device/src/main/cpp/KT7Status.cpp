// The STATUS group: the instrument's time stamp (widened from 48 to 64
// bits), the fill level of its USB transmit FIFO, the converter extremes of
// the last 100 ms and its status flags, as one word and one node per flag.
// Values go to clients only when they change; nothing here can be written.

#include "KT7SignalGroups.hpp"
#include "LittleEndian.hpp"

#include <cstring>

namespace norvex {

using namespace kt7io;

namespace {

// Spreads one status block from the device over a set of read-only nodes. The time, the flag word,
// the FIFO level and the converter bytes sit at offsets 0, 8, 12 and 16, and each has a receive
// handler that compares with the cached value and reports a difference. Two of them fan out: the
// flag word passes single bits to the flag endpoints, and the first converter endpoint reports for
// all four. Both use tables of endpoint IDs whose order must match the bits or bytes. Reads are
// answered from the cache, and the time wrap is counted in the device state.
constexpr std::uint64_t kTimeMask = 0xFFFFFFFFFFFFull;
// A quarter of the 48-bit span. A backward step must be larger than this to count as a wrap, so a
// slightly older time stamp does not add a whole span.
constexpr std::int64_t kWrapThreshold = 0x3FFFFFFFFFFFll;
// One more than kTimeMask. The wrap total therefore has its low 48 bits clear and can be joined to
// the time with a plain OR.
constexpr std::uint64_t kWrapStep = 0x1000000000000ull;
// Equals 100 / 255, so a full byte of 255 reads as 100 percent and 128 as about 50.2.
constexpr double kFillFactor = 0.39215686274509803;
// Flags with a node of their own, bits 0 to 9. Higher bits of the word show up in BINARY alone.
constexpr std::uint32_t kFlagCount = 10;

// Gives 0 when the endpoint has no buffer or one shorter than 8 bytes. The copy avoids reading the
// byte buffer through a pointer that may not be aligned for 64 bits.
std::uint64_t word64(const DeviceStateEPNode& node) {
  std::uint64_t v = 0;
  if (node.value && node.valueSize >= 8) std::memcpy(&v, node.value.get(), 8);
  return v;
}

VQ_STATUS StatusTimeReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  if (length < 8) return VQ_LENGTH;
  DeviceState& state = *dev->DevState;
  std::uint64_t t;
  std::memcpy(&t, data, 8);
  // Drops the upper 16 bits, which would otherwise mix with the wrap count.
  t &= kTimeMask;
  // With a last time of 0xFFFFFFFFFFF0 and a new one of 0x10 the difference is 0xFFFFFFFFFFE0,
  // above the threshold, so 2^48 is added and the result is 0x1000000000010. When time moves
  // forward the difference is negative as a signed number and nothing is added.
  if (std::int64_t(state.statusTimeLast - t) > kWrapThreshold) state.statusTimeWrap += kWrapStep;
  // Updated after the comparison, and before the early return, so the next block is always
  // compared with the latest time.
  state.statusTimeLast = t;
  const std::uint64_t v = t | state.statusTimeWrap;
  if (v == word64(*node)) return VQ_SUCCESS;
  std::memcpy(node->value.get(), &v, 8);
  return reportInteger(dev, node->EPId, std::int64_t(v));
}

VQ_STATUS StatusTimeReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session) {
  return replyInteger(dev, node->EPId, tag, session, std::int64_t(word64(*node)));
}

// Caches the raw byte and scales it only for the client, so the comparison is exact and a level is
// reported once per change of the byte.
VQ_STATUS StatusFifoLevelReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                      std::uint32_t length) {
  if (length < 1) return VQ_LENGTH;
  if (data[0] == node->value[0]) return VQ_SUCCESS;
  node->value[0] = data[0];
  return reportDouble(dev, node->EPId, data[0] * kFillFactor);
}

VQ_STATUS StatusFifoLevelReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session) {
  return replyDouble(dev, node->EPId, tag, session, node->value[0] * kFillFactor);
}

// Handles the four converter extremes together. It runs on the ADC0MIN endpoint, whose value holds
// all four bytes, and reports byte k under the ID in link k.
VQ_STATUS StatusADCReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  for (std::uint32_t k = 0; k < 4; ++k) {
    if (data[k] == node->value[k]) continue;
    // The bytes are signed: 0xF0 is reported as -16, not 240.
    const VQ_STATUS status = reportInteger(dev, linkAt(*node, k), std::int8_t(data[k]));
    if (status != VQ_SUCCESS) return status;
  }
  // Copied after the loop, because the loop still needs the old bytes. If a report fails, the old
  // bytes stay and the next block is compared with them again.
  std::memcpy(node->value.get(), data, 4);
  return VQ_SUCCESS;
}

// Serves all four converter nodes. A node finds its byte by looking for its own ID in the shared
// table, then reads that byte from the endpoint in link 0. ADC1MIN, for example, finds itself at k
// = 2 and returns byte 2 of ADC0MIN's value.
VQ_STATUS StatusADCReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session) {
  for (std::uint32_t k = 0; k < 4; ++k) {
    if (linkAt(*node, k) != node->EPId) continue;
    const EPNodePtr holder = DeviceStateEPNodesGet(dev->DevState->endpoints, linkAt(*node, 0));
    // The other three endpoints are created with a value size of 0, so the holder must exist and
    // have its four bytes before one is read.
    if (!holder || !holder->value || holder->valueSize < 4) return VQ_NOT_FOUND;
    return replyInteger(dev, node->EPId, tag, session, std::int8_t(holder->value[k]));
  }
  return VQ_NOT_FOUND;
}

// Reports the whole word first and then hands bits 0 to 9 to the flag endpoints. An unchanged word
// stops early, as no flag can have changed either.
VQ_STATUS StatusBinaryReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data,
                                   std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t w = le::getU32(data);
  if (w == word(*node)) return VQ_SUCCESS;
  setWord(*node, w);
  VQ_STATUS status = reportInteger(dev, node->EPId, std::int64_t(w));
  if (status != VQ_SUCCESS) return status;
  for (std::uint32_t bit = 0; bit < kFlagCount; ++bit) {
    // A full 32-bit 0 or 1, because the flag handler refuses fewer than 4 bytes.
    const std::int32_t flag = std::int32_t((w >> bit) & 1);
    const EPNodePtr target = DeviceStateEPNodesGet(dev->DevState->endpoints, linkAt(*node, bit));
    // A slot without an endpoint, or one without a receive handler, is passed over and the
    // remaining flags are still served.
    if (!target || target->ReceivedDataFunc == nullptr) continue;
    // All ten flags are called, but each compares with its own cache. A word going from 0 to 8
    // leads to one flag report, that of slot 3.
    status = target->ReceivedDataFunc(dev, target, reinterpret_cast<const std::uint8_t*>(&flag), 4);
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

VQ_STATUS StatusBinaryReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session) {
  return replyInteger(dev, node->EPId, tag, session, std::int64_t(word(*node)));
}

// Called by StatusBinaryReceivedData with a single bit as data, not with a register of its own.
VQ_STATUS StatusFlagReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t v = le::getU32(data);
  if (v == word(*node)) return VQ_SUCCESS;
  setWord(*node, v);
  return reportInteger(dev, node->EPId, v != 0);
}

VQ_STATUS StatusFlagReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session) {
  return replyInteger(dev, node->EPId, tag, session, word(*node) != 0);
}

// ---- node definitions ----

using Entry = TreeNode::EnumEntry;
// The values are bit masks, so they combine: 5 means the entries for 1 and 4. The last three have
// no flag node, as kFlagCount ends at bit 9.
const Entry kBinaryValues[] = {{"PLL unlocked", 1, "b0"},
                               {"HF clock unlocked", 2, "b1"},
                               {"FX2 RX error", 4, "b2"},
                               {"Package loss", 8, "b3"},
                               {"Output 1 clipped", 16, "b4"},
                               {"Output 2 clipped", 32, "b5"},
                               {"Input 1 clipped", 64, "b6"},
                               {"Input 2 clipped", 128, "b7"},
                               {"Scope skipped a shot", 256, "b8"},
                               {"FX2 TX buffer almost full", 512, "b9"},
                               {"0", 1024, "b10"},
                               {"PLL unlocked (version without debouncing)", 2048, "b11"},
                               {"FX2 TX package lost", 4096, "b12"}};
const Entry kPLLValues[] = {{"PLL locked", 0, ""}, {"PLL not locked", 1, ""}};
const Entry kDCMValues[] = {{"DCM locked", 0, ""}, {"DCM not locked", 1, ""}};
const Entry kFX2RXValues[] = {{"Device receives", 0, ""}, {"Device does not receive", 1, ""}};
const Entry kPkgLossValues[] = {{"no packetloss", 0, ""}, {"packets are lost", 1, ""}};
const Entry kClipValues[] = {{"no clipping", 0, ""}, {"clipping", 1, ""}};
const Entry kSkippedValues[] = {{"no data skipped", 0, ""}, {"data skipped", 1, ""}};
const Entry kDemodLossValues[] = {{"no demod data lost", 0, ""}, {"demod data lost", 1, ""}};

// Shared properties of the flag nodes. The values array must have two entries, for 0 and 1, since
// the count is fixed here.
void flag(TreeNode& n, const char* shortText, const Entry* values) {
  n.setProperty("short", shortText);
  n.setProperty("read", "integer");
  n.setProperty("unit", "Boolean");
  n.setProperty("values", TreeNode::PropertyEnum<long long>{2, values});
}
// Shared properties of the four converter nodes, which differ only in their text.
void adc(TreeNode& n, const char* shortText) {
  n.setProperty("short", shortText);
  n.setProperty("read", "integer");
  n.setProperty("from", std::int64_t(-127));
  n.setProperty("to", std::int64_t(127));
  n.setProperty("64 LSB", "deg");
}

const NodeDef kTimeNode{"TIME", 1, 31, [](TreeNode& n) {
                          n.setProperty("short", "The current timestamp.");
                          n.setProperty("read", "double");
                          n.setProperty("precision", std::int64_t(6));
                          n.setProperty("unit", "s");
                        }};
const NodeDef kFlagsNode{"FLAGS", 2, 32,
                         [](TreeNode& n) { n.setProperty("short", "Node containing some status flags."); }};
const NodeDef kBinaryNode{"BINARY", 1, 33, [](TreeNode& n) {
                            n.setProperty("short", "A binary representation of all flags.");
                            n.setProperty("detailed", "When multiple flags are set the values are or-ed.");
                            n.setProperty("read", "integer");
                            n.setProperty("unit", "bit-coded");
                            // Must equal the number of entries in kBinaryValues, as the array is
                            // passed without its length.
                            n.setProperty("values", TreeNode::PropertyEnum<long long>{13, kBinaryValues});
                          }};
const NodeDef kPLLLockNode{
    "PLLLOCK", 2, 34,
    [](TreeNode& n) { flag(n, "Flag indicating if the internal PLL for clock generation has locked.", kPLLValues); }};
const NodeDef kDCMLockNode{"DCMLOCK", 3, 35, [](TreeNode& n) {
                             flag(n, "Flag indicating if the internal digital clock manager (DCM) has locked.",
                                  kDCMValues);
                           }};
const NodeDef kFX2RXNode{
    "FX2RX", 4, 36, [](TreeNode& n) { flag(n, "Flag indicating if the device receives data via USB.", kFX2RXValues); }};
const NodeDef kPkgLossNode{"PKGLOSS", 5, 37, [](TreeNode& n) {
                             flag(n, "Flag indicating that the device lost data when sending via USB.", kPkgLossValues);
                           }};
const NodeDef kMixerClipNode{"MIXERCLIP", 6, 38, [](TreeNode& n) {
                               n.setProperty("short", "Flags indicating that the internal mixer is clipping.");
                             }};
// Used twice, for slots 4 and 5, so both mixer channels share one description. kADCClipChild does
// the same for slots 6 and 7.
const NodeDef kMixerClipChild{
    "", 1, 39, [](TreeNode& n) { flag(n, "Flag indicating that this mixer-channel is clipping.", kClipValues); }};
const NodeDef kADCClipNode{"ADCCLIP", 7, 40, [](TreeNode& n) {
                             n.setProperty("short", "Flags indicating that the AD-converter is clipping.");
                           }};
const NodeDef kADCClipChild{
    "", 1, 41, [](TreeNode& n) { flag(n, "Flag indicating that this ADC-channel is clipping.", kClipValues); }};
const NodeDef kScopeSkippedNode{"SCOPESKIPPED", 8, 42, [](TreeNode& n) {
                                  flag(n, "Flag indicating that scope data has been skipped.", kSkippedValues);
                                  n.setProperty("detailed", "This happens when too much data is being sent over USB.");
                                }};
const NodeDef kDemodLossNode{"DEMODSAMPLELOSS", 9, 43, [](TreeNode& n) {
                               flag(n, "Flag indicating that demod data has been lost.", kDemodLossValues);
                             }};
const NodeDef kFifoLevelNode{"FIFOLEVEL", 3, 44, [](TreeNode& n) {
                               n.setProperty("short", "Percentage of tx-fifo used.");
                               n.setProperty("read", "double");
                               n.setProperty("precision", std::int64_t(2));
                               n.setProperty("unit", "Percent");
                               // The limits fit the scaling by kFillFactor, which maps the byte
                               // range 0 to 255 to 0 to 100.
                               n.setProperty("from", std::int64_t(0));
                               n.setProperty("to", std::int64_t(100));
                             }};
const NodeDef kADC0MinNode{"ADC0MIN", 4, 45,
                           [](TreeNode& n) { adc(n, "The minimum value on Signal Input 1 (ADC0) during 100 ms."); }};
const NodeDef kADC0MaxNode{"ADC0MAX", 5, 46,
                           [](TreeNode& n) { adc(n, "The maximum value on Signal Input 1 (ADC0) during 100 ms."); }};
const NodeDef kADC1MinNode{"ADC1MIN", 6, 47,
                           [](TreeNode& n) { adc(n, "The minimum value on Signal Input 2 (ADC1) during 100 ms."); }};
const NodeDef kADC1MaxNode{"ADC1MAX", 7, 48,
                           [](TreeNode& n) { adc(n, "The maximum value on Signal Input 2 (ADC1) during 100 ms."); }};

// A flag node gets its value from BINARY only: no register routing.
VQ_STATUS CreateStatusFlagEP(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& parent,
                             const NodeDef& def, std::int32_t* slot) {
  DeviceState& state = *dev->DevState;
  const std::shared_ptr<TreeNode> node = DeviceStateCreateNode(dev, parent, def);
  // The tree hands out the endpoint ID through slot, and the endpoint is then added under that
  // same ID. The order can't be swapped.
  const VQ_STATUS status = DispatcherTreeAddEndpoint(state.tree, node, 0, slot);
  if (status != VQ_SUCCESS) return status;
  EPNodePtr ep = DeviceStateEPNodesAdd(state.endpoints, *slot, 4);
  // No write function is set, so the flag can be read and updated from BINARY but has no path to
  // the device.
  ep->ReadDataFunc = &StatusFlagReadData;
  ep->ReceivedDataFunc = &StatusFlagReceivedData;
  return DeviceStateNodeGroupAddEP(dev, group, ep);
}

// Creates BINARY and the ten flag endpoints below FLAGS, and records each flag's ID in BINARY's
// data. The slot number is the bit number, so a wrong slot would send a bit to the wrong node.
VQ_STATUS CreateStatusFlags(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& flags,
                            const Features_t& rows) {
  EPNodePtr binary = DeviceStateCreateEP(dev, group, flags, kBinaryNode, 4, 4, rows[0], 0, 8, -1);
  binary->ReceivedDataFunc = &StatusBinaryReceivedData;
  binary->ReadDataFunc = &StatusBinaryReadData;
  // Serves only to size the table: ten IDs of 4 bytes, 40 bytes in all.
  std::int32_t slots[kFlagCount] = {};
  // The table is written into BINARY's data buffer as each flag is made.
  VQ_STATUS status = DeviceStateSetEPData(dev, binary, sizeof slots, nullptr);
  if (status != VQ_SUCCESS) return status;
  // Makes one flag and writes its ID at slot * 4 in the table. BINARY's data buffer must already
  // be allocated when this runs.
  auto make = [&](const std::shared_ptr<TreeNode>& parent, const NodeDef& def, std::uint32_t slot) {
    std::int32_t EPId = 0;
    const VQ_STATUS s = CreateStatusFlagEP(dev, group, parent, def, &EPId);
    std::memcpy(binary->data.get() + std::size_t(slot) * 4, &EPId, 4);
    return s;
  };
  // The position in this list is the bit number, so the order follows the first four entries of
  // kBinaryValues.
  const NodeDef* top[] = {&kPLLLockNode, &kDCMLockNode, &kFX2RXNode, &kPkgLossNode};
  for (std::uint32_t i = 0; i < 4; ++i) {
    if ((status = make(flags, *top[i], i)) != VQ_SUCCESS) return status;
  }
  // The clip flags sit one level deeper, under parent nodes that have no endpoint, but their slots
  // continue the same bit count.
  const std::shared_ptr<TreeNode> mixer = DeviceStateCreateNode(dev, flags, kMixerClipNode);
  if ((status = make(mixer, kMixerClipChild, 4)) != VQ_SUCCESS) return status;
  if ((status = make(mixer, kMixerClipChild, 5)) != VQ_SUCCESS) return status;
  const std::shared_ptr<TreeNode> adcs = DeviceStateCreateNode(dev, flags, kADCClipNode);
  if ((status = make(adcs, kADCClipChild, 6)) != VQ_SUCCESS) return status;
  if ((status = make(adcs, kADCClipChild, 7)) != VQ_SUCCESS) return status;
  if ((status = make(flags, kScopeSkippedNode, 8)) != VQ_SUCCESS) return status;
  return make(flags, kDemodLossNode, 9);
}

}  // namespace

// Lays out the group over one register row. The sizes and offsets given here have to match what
// the receive handlers expect: 8 bytes of time at 0, the flag word at 8, one FIFO byte at 12 and
// four converter bytes at 16.
VQ_STATUS CreateChildrenStatus(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                               std::uint16_t, const Features_t& rows, std::uint32_t count) {
  if (count != 1 || rows.size() != 1) return VQ_LENGTH;
  // The value size of 8 is a precondition of StatusTimeReceivedData, which copies 8 bytes into the
  // buffer without checking it.
  EPNodePtr node = DeviceStateCreateEP(dev, group, root, kTimeNode, 8, 8, rows[0], 0, 0, -1);
  node->ReceivedDataFunc = &StatusTimeReceivedData;
  node->ReadDataFunc = &StatusTimeReadData;
  VQ_STATUS status = CreateStatusFlags(dev, group, DeviceStateCreateNode(dev, root, kFlagsNode), rows);
  if (status != VQ_SUCCESS) return status;
  node = DeviceStateCreateEP(dev, group, root, kFifoLevelNode, 1, 1, rows[0], 0, 12, -1);
  node->ReceivedDataFunc = &StatusFifoLevelReceivedData;
  node->ReadDataFunc = &StatusFifoLevelReadData;
  // Only the first gets a size and an offset, because the four extremes arrive in one word. The
  // others exist as nodes to read and as IDs to report under.
  EPNodePtr adcs[4] = {
      DeviceStateCreateEP(dev, group, root, kADC0MinNode, 4, 4, rows[0], 0, 16, -1),
      DeviceStateCreateEP(dev, group, root, kADC0MaxNode, 0, 0, rows[0], 0, 0, -1),
      DeviceStateCreateEP(dev, group, root, kADC1MinNode, 0, 0, rows[0], 0, 0, -1),
      DeviceStateCreateEP(dev, group, root, kADC1MaxNode, 0, 0, rows[0], 0, 0, -1),
  };
  // The other three get no receive handler, as this one reports on their behalf.
  adcs[0]->ReceivedDataFunc = &StatusADCReceivedData;
  // The order is that of the bytes in the word: minimum and maximum of ADC0, then of ADC1. The
  // first ID must be the endpoint that holds the value, because StatusADCReadData looks there for
  // the bytes.
  const std::int32_t ids[4] = {adcs[0]->EPId, adcs[1]->EPId, adcs[2]->EPId, adcs[3]->EPId};
  for (const EPNodePtr& adc : adcs) {
    adc->ReadDataFunc = &StatusADCReadData;
    // All four get the same table: the first needs it to report, and each of them needs it to find
    // its own byte when read.
    status = DeviceStateEPNodeSetBuffer(dev, adc, sizeof ids, reinterpret_cast<const std::uint8_t*>(ids));
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

}  // namespace norvex
