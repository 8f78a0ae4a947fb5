// The SCOPES group: per scope its channel, time base, bandwidth limit and
// trigger settings, and WAVE, which streams each wave the instrument sends
// behind a 24-byte header of the settings it was taken with.

#include "KT7SignalGroups.hpp"
#include "KT7UnitGroups.hpp"
#include "LittleEndian.hpp"
#include "ReturnParam.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace norvex {

namespace kt7 {

// Turns the trigger source register into the value that clients see. The two flag words are tested
// before the clamp, which would otherwise turn both into 13. So 0x80000000 gives -1 (Off),
// 0x40000000 gives -2 (Continuous), 5 stays 5 and 200 becomes 13.
std::int64_t scopeTrigChannel(std::uint32_t word) {
  if (word == 0x80000000u) return -1;
  if (word == 0x40000000u) return -2;
  return std::min<std::uint32_t>(word, 13);
}

// Inverse of scopeTrigChannel for -2 to 13. Negative values other than -2 fall back to Off, so -7
// yields 0x80000000, and 20 is cut to 13. The test for -2 has to precede the test for negatives,
// which would swallow it.
std::uint32_t scopeTrigChannelWord(std::int64_t value) {
  if (value == -2) return 0x40000000u;
  if (value < 0) return 0x80000000u;
  return std::uint32_t(std::min<std::int64_t>(value, 13));
}

// The register counts milliseconds: 250 gives 0.25 s, and words above 65535 read as 65.535 s.
double scopeHoldoff(std::uint32_t word) { return std::min<std::uint32_t>(word, 65535) / 1000.0; }

// Seconds to whole milliseconds, with the fraction dropped: 0.0127 s is 12.7 ms and gives 12. Both
// limits are tested before the cast, because converting a double outside the range of the integer
// type is undefined.
std::uint32_t scopeHoldoffWord(double seconds) {
  const double ms = seconds * 1000.0;
  if (ms > 65535.0) return 65535;
  // Written as a negated comparison so that not-a-number, which fails every ordering test, also
  // ends up as 0.
  if (!(ms >= 0.0)) return 0;
  return std::uint32_t(ms);
}

// Seconds between two samples at 210 MS/s divided by 2^timeWord: word 0 gives about 4.76 ns, word
// 1 about 9.52 ns. The exponent is capped at 15, about 156 us, so a stray register word cannot
// produce an absurd interval.
double scopeSampleInterval(std::uint32_t timeWord) {
  return 1.0 / (210000000.0 / std::ldexp(1.0, int(std::min<std::uint32_t>(timeWord, 15))));
}

}  // namespace kt7

namespace {

using namespace kt7io;
using detail::integerSetting;

// Offsets in the scope header: sample interval (double), channel, trigger
// source, bandwidth limit; the count of samples goes last in the record.
constexpr std::uint32_t kHeaderSize = 24;
// Bytes of the general record header that come before the scope header in each wave record.
constexpr std::uint32_t kRecordHead = 12;

// Template argument of the handlers below, so one body serves six settings and the branches on S
// are decided per instance. TRIGEDGE has no entry because it uses the shared boolean handlers.
enum Setting { kChannel, kTime, kBWLimit, kTrigChannel, kTrigLevel, kTrigHoldoff };

// Client value to register word. Out-of-range input is clamped rather than refused, so a write of
// 9 to CHANNEL selects 3. The holdoff takes its value from x, the other settings take theirs from
// v.
template <Setting S>
std::uint32_t wordOf(IntegerType v, DoubleType x) {
  switch (S) {
    case kChannel: return std::uint32_t(std::clamp<IntegerType>(v, 0, 3));
    case kTime: return std::uint32_t(std::clamp<IntegerType>(v, 0, 15));
    case kBWLimit: return v != 0 ? 1 : 0;
    case kTrigChannel: return kt7::scopeTrigChannelWord(v);
    // The level is kept as a 32-bit two's complement word, so -1 becomes 0xFFFFFFFF; valueOf casts
    // it back to signed before clamping.
    case kTrigLevel: return std::uint32_t(std::int32_t(std::clamp<IntegerType>(v, -32768, 32767)));
    case kTrigHoldoff: return kt7::scopeHoldoffWord(x);
  }
  return 0;
}

// Register word to integer value, with the same limits as wordOf, so a word from the device that
// is out of range is shown as the nearest legal value. The result goes both to clients and into
// the wave header.
template <Setting S>
std::int64_t valueOf(std::uint32_t w) {
  switch (S) {
    case kChannel: return std::min<std::uint32_t>(w, 3);
    case kTime: return std::min<std::uint32_t>(w, 15);
    case kBWLimit: return w != 0 ? 1 : 0;
    case kTrigChannel: return kt7::scopeTrigChannel(w);
    case kTrigLevel: return std::clamp<std::int32_t>(std::int32_t(w), -32768, 32767);
    // Stands for the holdoff, which is a double and is converted by scopeHoldoff in sendValue
    // instead.
    default: return 0;
  }
}

// The header of the scope's WAVE endpoint follows the four linked settings.
template <Setting S>
VQ_STATUS updateHeader(vqDevice* dev, const DeviceStateEPNode& node) {
  // Trigger level and holdoff have no field in the wave header, and their nodes carry no link, so
  // they must leave before the link is looked up.
  if (S != kChannel && S != kTime && S != kBWLimit && S != kTrigChannel) return VQ_SUCCESS;
  // Link 0 is the id of the WAVE endpoint of the same scope, stored by CreateChildrenScope for
  // each node marked as linked.
  const std::int32_t waveId = linkAt(node, 0);
  if (waveId < 0) return VQ_NOT_FOUND;
  const EPNodePtr wave = DeviceStateEPNodesGet(dev->DevState->endpoints, waveId);
  // The size is checked because the writes below reach up to byte 20 of the header.
  if (!wave || !wave->data || wave->dataLength < kHeaderSize) return VQ_NOT_FOUND;
  std::uint8_t* header = wave->data.get();
  const std::uint32_t w = word(node);
  if (S == kTime) {
    const double dt = kt7::scopeSampleInterval(w);
    std::memcpy(header, &dt, 8);
  } else {
    // The header gets the decoded value, not the register word: a trigger that is off is stored as
    // -1, not as 0x80000000.
    const std::int32_t v = std::int32_t(valueOf<S>(w));
    // The byte offsets are 8 for the channel, 12 for the trigger source and 16 for the bandwidth
    // limit. They must agree with what readers of the wave record expect; bytes 20 to 23 are left
    // to the sample count.
    std::memcpy(header + (S == kChannel ? 8 : S == kTrigChannel ? 12 : 16), &v, 4);
  }
  return VQ_SUCCESS;
}

// Single exit for values to the clients, used by reads, writes and read-backs alike. It sends what
// the stored word decodes to, so a client sees the clamped value and not the one it asked for.
template <Setting S>
VQ_STATUS sendValue(vqDevice* dev, const DeviceStateEPNode& node, std::uint16_t tag, std::uint16_t session,
                    std::uint16_t flag) {
  const std::uint32_t w = word(node);
  if (S == kTrigHoldoff) {
    return ReturnParamValueDouble(dev->rdFifo_i, tag, session, std::uint32_t(node.EPId), flag, kt7::scopeHoldoff(w));
  }
  return ReturnParamValueInteger(dev->rdFifo_i, tag, session, std::uint32_t(node.EPId), flag, valueOf<S>(w));
}

// Takes a register read back from the device: store the word, refresh the wave header, then tell
// clients only if the word differs. Such a report answers no request, hence tag 0 and no session.
template <Setting S>
VQ_STATUS ReceivedDataScope(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t w = le::getU32(data);
  const bool changed = w != word(*node);
  setWord(*node, w);
  // The header follows every read-back, also the first one that brings the
  // initial value: until then it holds zeros.
  const VQ_STATUS status = updateHeader<S>(dev, *node);
  // A failed header update ends the call here, so no value record is sent for it.
  if (status != VQ_SUCCESS || !changed) return status;
  return sendValue<S>(dev, *node, 0, record::kNoSession, 0);
}

// Answers from the stored word without asking the device; flag 1 is also what a write without
// change returns.
template <Setting S>
VQ_STATUS ReadDataScope(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session) {
  return sendValue<S>(dev, *node, tag, session, 1);
}

// Handles a client write. The word is stored and the header brought up to date first, then the
// node is enabled for transfer to the device, and last the client is answered. The node is enabled
// even when the word stays the same.
template <Setting S>
VQ_STATUS WriteDataNumberScope(vqDevice* dev, const EPNodePtr& node, std::uint16_t tag, std::uint16_t session,
                               DoubleType value, IntegerType integer) {
  const std::uint32_t w = wordOf<S>(integer, value);
  const bool changed = w != word(*node);
  setWord(*node, w);
  VQ_STATUS status = updateHeader<S>(dev, *node);
  if (status == VQ_SUCCESS) status = DeviceStateEPNodesEnable(dev->DevState->endpoints, node->EPId);
  if (status != VQ_SUCCESS) return status;
  // The comparison is made on words, not on the client's number: with 250 ms in effect, writing
  // 0.2504 s still gives 250 and is answered as unchanged, with flag 1.
  return sendValue<S>(dev, *node, tag, session, changed ? 0 : 1);
}

// Copies one wave into the outgoing queue behind the header that the setting handlers keep
// current. The settings in the record are therefore those known when the wave arrives here.
VQ_STATUS ReceivedDataScopeWave(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  if (!node->data || node->dataLength < kHeaderSize) return VQ_NOT_FOUND;
  // A row too narrow for one sample carries no wave.
  const std::uint32_t samples = length / 2;
  // Samples are two bytes wide and an odd trailing byte is dropped: a length of 5 yields 2
  // samples, a length of 1 yields none.
  if (samples == 0) return VQ_SUCCESS;
  // For 1000 samples this is 2000 + 12 + 24 = 2036 bytes.
  const std::uint32_t size = samples * 2 + kRecordHead + kHeaderSize;
  FifoWriter writer(dev->rdFifo_i, size);
  // Without room in the queue the wave is dropped as a whole and the caller learns of it by the
  // status; no part of a record is written.
  if (!writer.valid()) return VQ_OVERFLOW;
  std::uint8_t* out = writer.data();
  record::writeHeader(out, 0, record::kNoSession, std::uint32_t(node->EPId), record::kScopeWave, 0);
  std::memcpy(out + kRecordHead, node->data.get(), kHeaderSize);
  std::memcpy(out + kRecordHead + kHeaderSize, data, std::size_t(samples) * 2);
  // The count belongs in bytes 20 to 23 of the scope header. It is written after the header copy,
  // which would overwrite it with the node's own bytes.
  std::memcpy(out + kRecordHead + 20, &samples, 4);
  writer.commit();
  return VQ_SUCCESS;
}

// ---- node definitions ----

using Entry = TreeNode::EnumEntry;
const Entry kChannelValues[] = {
    {"Signal Input 1", 0, ""}, {"Signal Input 2", 1, ""}, {"Signal Output 1", 2, ""}, {"Signal Output 2", 3, ""}};
const Entry kBWLimitValues[] = {{"BW-limit off", 0, ""}, {"BW-limit on", 1, ""}};
// The values are those of scopeTrigChannel, not register words. The entry count is given by hand
// where the array is attached to the node, so both must change together.
const Entry kTrigChannelValues[] = {{"Continuous", -2, ""},
                                    {"Off", -1, ""},
                                    {"Signal Input 1", 0, ""},
                                    {"Signal Input 2", 1, ""},
                                    {"Signal Output 1", 2, ""},
                                    {"Signal Output 2", 3, ""},
                                    {"Ocillator 1 phase", 4, ""},
                                    {"Ocillator 2 phase", 5, ""},
                                    {"Ocillator 3 phase", 6, ""},
                                    {"Ocillator 4 phase", 7, ""},
                                    {"Ocillator 5 phase", 8, ""},
                                    {"Ocillator 6 phase", 9, ""},
                                    {"Ocillator 7 phase", 10, ""},
                                    {"Ocillator 8 phase", 11, ""},
                                    {"DIO 0", 12, ""},
                                    {"DIO 1", 13, ""}};
const Entry kTrigEdgeValues[] = {{"Falling edge", 0, ""}, {"Rising edge", 1, ""}};

// Describes the limits to clients only. What a write is really held to is decided by the clamps in
// wordOf.
void range(TreeNode& n, std::int64_t from, std::int64_t to, std::int64_t def) {
  n.setProperty("from", from);
  n.setProperty("to", to);
  n.setProperty("default", def);
}

const NodeDef kInstanceNode{"", 1, 155, [](TreeNode& n) { n.setProperty("short", "Nodes of a scope."); }};
const NodeDef kWaveNode{"WAVE", 8, 163, [](TreeNode& n) {
                          n.setProperty("short", "Samples of scope-waveforms.");
                          n.setProperty("read", "scopesample");
                          n.setProperty("stream", "scopesample");
                        }};
const NodeDef kChannelNode{"CHANNEL", 1, 156, [](TreeNode& n) {
                             integerSetting(n, "Selects the channel for which scope data should be provided.");
                             n.setProperty("unit", "Index");
                             range(n, 0, 3, 0);
                             n.setProperty("values", TreeNode::PropertyEnum<long long>{4, kChannelValues});
                           }};
// The formula in the text is the one that scopeSampleInterval applies when it fills the wave
// header.
const NodeDef kTimeNode{"TIME", 7, 162, [](TreeNode& n) {
                          integerSetting(n, "Timescale of the scopewave (logarithmic decimation).");
                          n.setProperty("detailed",
                                        "Determines the decimation of the sample rate. The following formulas apply: "
                                        "span = 2^val * 10us, samplerate = 210MS/2^val ");
                          range(n, 0, 7, 0);
                        }};
const NodeDef kBWLimitNode{"BWLIMIT", 3, 158, [](TreeNode& n) {
                             integerSetting(n, "The bandwidth-limit for the scope.");
                             n.setProperty("unit", "Boolean");
                             n.setProperty("default", std::int64_t(0));
                             n.setProperty("values", TreeNode::PropertyEnum<long long>{2, kBWLimitValues});
                           }};
const NodeDef kTrigChannelNode{"TRIGCHANNEL", 2, 157, [](TreeNode& n) {
                                 integerSetting(
                                     n, "Selects the channel which should be used as source for the scope's trigger.");
                                 n.setProperty("unit", "Index");
                                 range(n, -2, 11, -1);
                                 n.setProperty("values", TreeNode::PropertyEnum<long long>{16, kTrigChannelValues});
                               }};
const NodeDef kTrigEdgeNode{"TRIGEDGE", 4, 159, [](TreeNode& n) {
                              integerSetting(n, "Selects whether the scope should trigger on rising or falling edge.");
                              n.setProperty("default", std::int64_t(1));
                              n.setProperty("values", TreeNode::PropertyEnum<long long>{2, kTrigEdgeValues});
                            }};
const NodeDef kTrigLevelNode{"TRIGLEVEL", 5, 160, [](TreeNode& n) {
                               integerSetting(n, "Level at which a trigger is raised.");
                               n.setProperty("detailed", "Full scale is covered by min and max values");
                               n.setProperty("unit", "LSB");
                               range(n, -32768, 32767, 0);
                             }};
// The upper limit is the largest register word, 65535 ms, and three decimals resolve one step of
// the register.
const NodeDef kTrigHoldoffNode{"TRIGHOLDOFF", 6, 161, [](TreeNode& n) {
                                 n.setProperty("setting", true);
                                 n.setProperty("precision", std::int64_t(3));
                                 n.setProperty("short", "Time to wait for re-arming the trigger after one occurred.");
                                 n.setProperty("read", "double");
                                 n.setProperty("write", "double");
                                 n.setProperty("unit", "s");
                                 n.setProperty("from", 0.0);
                                 n.setProperty("to", 65.535);
                                 n.setProperty("default", 0.25);
                               }};

// One row of the table from which CreateChildrenScope builds the setting nodes. The offset is in
// bytes within the scope's settings row. A setting that updateHeader writes to the wave header
// needs linked set, or its handlers fail with VQ_NOT_FOUND.
struct SettingNode {
  const NodeDef* def{};
  std::int32_t offset{};
  std::uint32_t initial{};
  bool linked{};
  NamedReceived received;
  NamedRead read;
  NamedWriteNumber write;
};

// The registers lie four bytes apart without gaps, from CHANNEL at 0 to TRIGHOLDOFF at 24. The
// initial values are register words, which is why TRIGCHANNEL starts with 0x80000000 for Off.
const SettingNode kSettings[] = {
    {&kChannelNode,
     0,
     0,
     true,
     {&ReceivedDataScope<kChannel>, "ReceivedDataScopeChannel"},
     {&ReadDataScope<kChannel>, "ReadDataScopeChannel"},
     {&WriteDataNumberScope<kChannel>, "WriteDataNumberScopeChannel"}},
    {&kTimeNode,
     4,
     1,
     true,
     {&ReceivedDataScope<kTime>, "ReceivedDataScopeTime"},
     {&ReadDataScope<kTime>, "ReadDataScopeTime"},
     {&WriteDataNumberScope<kTime>, "WriteDataNumberScopeTime"}},
    {&kBWLimitNode,
     8,
     0,
     true,
     {&ReceivedDataScope<kBWLimit>, "ReceivedDataScopeBWLimit"},
     {&ReadDataScope<kBWLimit>, "ReadDataScopeBWLimit"},
     {&WriteDataNumberScope<kBWLimit>, "WriteDataNumberScopeBWLimit"}},
    {&kTrigChannelNode,
     12,
     0x80000000u,
     true,
     {&ReceivedDataScope<kTrigChannel>, "ReceivedDataScopeTrigChannel"},
     {&ReadDataScope<kTrigChannel>, "ReadDataScopeTrigChannel"},
     {&WriteDataNumberScope<kTrigChannel>, "WriteDataNumberScopeTrigChannel"}},
    {&kTrigEdgeNode, 16, 0, false, &ReceivedDataBoolean, &ReadDataBoolean, &WriteDataNumberBoolean},
    {&kTrigLevelNode,
     20,
     0,
     false,
     {&ReceivedDataScope<kTrigLevel>, "ReceivedDataScopeTrigLevel"},
     {&ReadDataScope<kTrigLevel>, "ReadDataScopeTrigLevel"},
     {&WriteDataNumberScope<kTrigLevel>, "WriteDataNumberScopeTrigLevel"}},
    {&kTrigHoldoffNode,
     24,
     0,
     false,
     {&ReceivedDataScope<kTrigHoldoff>, "ReceivedDataScopeTrigHoldoff"},
     {&ReadDataScope<kTrigHoldoff>, "ReadDataScopeTrigHoldoff"},
     {&WriteDataNumberScope<kTrigHoldoff>, "WriteDataNumberScopeTrigHoldoff"}},
};

}  // namespace

// Expects exactly two feature rows, the settings first and the waves second, both repeated once
// per scope. Any other shape is refused with VQ_LENGTH before a node is created.
VQ_STATUS CreateChildrenScope(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                              std::uint16_t, const Features_t& rows, std::uint32_t count) {
  if (count != 2 || rows.size() != 2) return VQ_LENGTH;
  const std::uint32_t scopes = rows[0]->repetitions;
  if (rows[1]->repetitions != scopes) return VQ_LENGTH;
  for (std::uint32_t i = 0; i < scopes; ++i) {
    const std::shared_ptr<TreeNode> instance = DeviceStateCreateNode(dev, root, kInstanceNode);
    // The wave endpoint is created before the settings because they store its id as their link.
    EPNodePtr wave = DeviceStateCreateEP(dev, group, instance, kWaveNode, kHeaderSize, std::int32_t(rows[1]->stride),
                                         rows[1], std::int32_t(i), 0, -1);
    // Reserves the 24 header bytes that updateHeader fills and ReceivedDataScopeWave copies; both
    // refuse to work without them.
    VQ_STATUS status = DeviceStateSetEPData(dev, wave, kHeaderSize, nullptr);
    if (status != VQ_SUCCESS) return status;
    wave->ReceivedDataFunc = &ReceivedDataScopeWave;
    const std::int32_t waveId = wave->EPId;
    for (const SettingNode& s : kSettings) {
      EPNodePtr node = DeviceStateCreateEP(dev, group, instance, *s.def, 4, 4, rows[0], std::int32_t(i), s.offset, -1);
      DeviceStateSetHandlers(*node, s.received, s.read, s.write);
      node->WriteToDeviceFunc = &DeviceStateWriteEPBuffer;
      node->RequestFromDeviceFunc = &DeviceStateRequestEPData;
      if (s.linked) {
        status = DeviceStateSetEPData(dev, node, 4, reinterpret_cast<const std::uint8_t*>(&waveId));
        if (status != VQ_SUCCESS) return status;
      }
      // The initial word is set before streaming is enabled, so the first read-back is compared
      // with a defined value. It is not passed through updateHeader here.
      setWord(*node, s.initial);
      status = DeviceStateEnableStreamEP(dev, node->EPId);
      if (status != VQ_SUCCESS) return status;
    }
  }
  return VQ_SUCCESS;
}

}  // namespace norvex
