// The SYSTEM group (clock source, timestamp synchronisation, mainboard
// revision) and, started by its creator, the debug status request and the
// check that the FPGA runs the image the server carries.

#include "DeviceState.hpp"
#include "EmbeddedResources.hpp"
#include "LittleEndian.hpp"
#include "ReturnParam.hpp"
#include "VQLogger.hpp"

#include <boost/format.hpp>

#include <cstring>

namespace norvex {

namespace {

// Builds the endpoints of the SYSTEM group and gives each the handlers that serve it. A client
// write is normalised, stored in the node's buffer and followed by enabling the endpoint, while a
// device report is stored and passed on when it differs from that buffer. Reads are answered from
// the buffer, or from the device state for the revision. Timestamps are held as 64-bit ticks of
// 1/210000000 s and converted with kTick at the client side. Once the nodes exist, the start-up
// commands are issued, and their answers come back through the callbacks here, two of which can
// end in needBitstreamReprogram.
constexpr double kTick = 4.761904761904762e-9;

// The value buffer is raw bytes, so it is copied out with memcpy instead of being read through a
// cast pointer. The node must own at least 4 bytes; no check is made here.
std::uint32_t word32(const EPNodePtr& node) {
  std::uint32_t v;
  std::memcpy(&v, node->value.get(), 4);
  return v;
}
void setWord32(const EPNodePtr& node, std::uint32_t v) { std::memcpy(node->value.get(), &v, 4); }
// Same as word32 for SYNCTIME, whose endpoint is created with 8 bytes.
std::uint64_t word64(const EPNodePtr& node) {
  std::uint64_t v;
  std::memcpy(&v, node->value.get(), 8);
  return v;
}

// Chosen at compile time, so that the two function templates below can share one body and still
// fit the plain function pointers stored in a node.
enum Kind { kExtClk, kSyncEnable, kSyncReset };

template <Kind K>
std::uint32_t fromDevice(std::uint32_t word) {
  // The two sync kinds take different bits of their word: bit 0 for enable, bit 1 for reset. A
  // word of 2 thus reads as enable 0 and reset 1. The clock word is taken whole.
  return K == kExtClk ? word : K == kSyncEnable ? (word & 1) : ((word >> 1) & 1);
}
template <Kind K>
std::uint32_t fromClient(IntegerType value) {
  // Any positive number selects the external clock, so 7 is stored as 1, while 0 and negative
  // numbers select the internal one.
  if (K == kExtClk) return value > 0 ? 1 : 0;
  // Negative input becomes 0 before the cast, which would otherwise turn -1 into 4294967295.
  return value < 0 ? 0 : std::uint32_t(value);
}

// Answers from the buffer without asking the device. The 1 before the value is what the write
// handlers pass for "unchanged", since a read changes nothing.
VQ_STATUS WordReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  return ReturnParamValueInteger(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), 1, word32(node));
}

template <Kind K>
VQ_STATUS WordWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session,
                              DoubleType, IntegerType value) {
  const std::uint32_t v = fromClient<K>(value);
  // Must be worked out before the store below, after which both sides would be equal.
  const bool changed = v != word32(node);
  // The buffer is filled before the endpoint is enabled, so whoever reads it from then on finds
  // the new value. If enabling fails, the new value stays in the buffer and the client gets the
  // status instead of an answer.
  setWord32(node, v);
  const VQ_STATUS status = DeviceStateEPNodesEnable(dev->DevState->endpoints, node->EPId);
  if (status != VQ_SUCCESS) return status;
  // The answer carries the normalised value, not the one the client sent: writing 7 to EXTCLK is
  // answered with 1.
  return ReturnParamValueInteger(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), changed ? 0 : 1, v);
}

template <Kind K>
VQ_STATUS WordReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  // le::getU32 needs four bytes, so a shorter report is refused before anything is read or stored.
  if (length < 4) return VQ_LENGTH;
  const std::uint32_t v = fromDevice<K>(le::getU32(data));
  // The comparison uses the extracted bit, not the raw word. If SYNCRESET holds 1, words 2 and 3
  // both count as no change and produce no message.
  if (v == word32(node)) return VQ_SUCCESS;
  setWord32(node, v);
  // No client asked for this value, so it goes out with reference 0 and kNoSession, marked as
  // changed.
  return ReturnParamValueInteger(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(node->EPId), 0, v);
}

// The buffer holds ticks and the client expects seconds, so the conversion happens on each read.
VQ_STATUS SyncTimeReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  return ReturnParamValueDouble(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), 1,
                                double(word64(node)) * kTick);
}

VQ_STATUS SyncTimeWriteDataNumber(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session,
                                  DoubleType value, IntegerType) {
  std::uint64_t ticks = 0;
  // Written so that NaN fails the test too: NaN and negative times both leave ticks at 0.
  if (value >= 0) {
    const double t = value / kTick;
    // The limit is 2 to the power 64. Converting a double that large to a 64-bit integer is
    // undefined, so it saturates. Below the limit the fraction is cut off: 1e-8 s is 2.1 ticks and
    // becomes 2.
    ticks = t >= 1.8446744073709552e19 ? UINT64_MAX : std::uint64_t(t);
  }
  const bool changed = ticks != word64(node);
  std::memcpy(node->value.get(), &ticks, 8);
  const VQ_STATUS status = DeviceStateEPNodesEnable(dev->DevState->endpoints, node->EPId);
  if (status != VQ_SUCCESS) return status;
  // Converted back from the stored ticks, so the client sees the time in effect. A request for
  // 1e-8 s is answered with 2 ticks, about 9.52e-9 s.
  return ReturnParamValueDouble(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), changed ? 0 : 1,
                                double(ticks) * kTick);
}

VQ_STATUS SyncTimeReceivedData(vqDevice* dev, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  if (length < 8) return VQ_LENGTH;
  std::uint64_t ticks;
  std::memcpy(&ticks, data, 8);
  // Compared as integers, because above 2 to the power 53 neighbouring tick counts can turn into
  // the same double and a real change would be missed.
  if (ticks == word64(node)) return VQ_SUCCESS;
  std::memcpy(node->value.get(), &ticks, 8);
  return ReturnParamValueDouble(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(node->EPId), 0,
                                double(ticks) * kTick);
}

// Takes the revision from the device state and not from node->value; its endpoint is created with
// sizes of 0 and has no buffer to rely on.
VQ_STATUS HWRevisionReadData(vqDevice* dev, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  return ReturnParamValueInteger(dev->rdFifo_i, reference, session, std::uint32_t(node->EPId), 1,
                                 dev->DevState->hwRevision);
}

// ---- node definitions ----

using Entry = TreeNode::EnumEntry;
const Entry kExtClkValues[] = {{"Internal clock", 0, ""}, {"External clock", 1, ""}};
const Entry kSyncEnableValues[] = {{"Default", 0, ""}, {"Timestamp synchronization enabled", 1, ""}};
const Entry kSyncResetValues[] = {{"Default", 0, ""}, {"Timestamp reset activated", 1, ""}};
const char kSyncDetail[] =
    "When synchronizing timestamps between devices make sure that an appropriate cable is connected between the "
    "QSync ports of the master and slave devices.";

// Shared by the three switches. The enum is built with a fixed count of 2, so values must point to
// at least two entries.
void booleanSetting(TreeNode& n, const char* shortText, const char* detailed, const Entry* values) {
  n.setProperty("setting", true);
  n.setProperty("read", "integer");
  n.setProperty("write", "integer");
  n.setProperty("unit", "Boolean");
  n.setProperty("default", std::int64_t(0));
  n.setProperty("short", shortText);
  n.setProperty("detailed", detailed);
  n.setProperty("values", TreeNode::PropertyEnum<long long>{2, values});
}

const NodeDef kExtClkNode{"EXTCLK", 1, 20, [](TreeNode& n) {
                            booleanSetting(n, "Boolean value switching from internal to external clock.",
                                           "When using external clock, make sure that a clock generator is "
                                           "connected to the Clock In connector.",
                                           kExtClkValues);
                          }};
const NodeDef kSyncEnableNode{"SYNCENABLE", 3, 22, [](TreeNode& n) {
                                booleanSetting(
                                    n, "Boolean value enabling multi-device timestamp synchronization over QSync.",
                                    kSyncDetail, kSyncEnableValues);
                              }};
const NodeDef kSyncResetNode{"SYNCRESET", 4, 23, [](TreeNode& n) {
                               booleanSetting(n, "Boolean value activating timestamp reset over QSync.", kSyncDetail,
                                              kSyncResetValues);
                             }};
const NodeDef kSyncTimeNode{"SYNCTIME", 5, 24, [](TreeNode& n) {
                              n.setProperty("precision", std::int64_t(6));
                              n.setProperty("read", "double");
                              n.setProperty("unit", "s");
                              n.setProperty("short", "The timestamp to load when timestamp reset is activated.");
                            }};
const NodeDef kHWRevisionNode{"HWREVISION", 2, 21, [](TreeNode& n) {
                                n.setProperty("read", "integer");
                                n.setProperty("short", "The revision of the mainboard.");
                              }};

// ---- debug status and bitstream check ----

const char* const kStatusFlagNames[32] = {"read calibration data",
                                          "read pll calibration data",
                                          "read calib v1.2 data",
                                          "read gain corrections data (hw < 1.2)",
                                          "read gain-range-table data (hw >= 1.2)",
                                          "init interrupts",
                                          "init spi",
                                          "init command memory",
                                          "init interrupts system",
                                          "init flash",
                                          "init command handler",
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          "valid gain corrections (hw < 1.2)",
                                          "valid gain-range-table (hw >= 1.2)",
                                          "valid calib v1.2 (hw >= 1.2)",
                                          "set dac calib channel 1",
                                          "set dac calib channel 2",
                                          "communication pointers failed",
                                          "initialized communication pointers",
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          "default gain range set 1",
                                          "default gain range set 2"};

void DebugStatusRequestComplete(vqDevice*, const std::uint8_t* answer, std::uint32_t length, void*) {
  // Two little-endian words are expected: the hardware revision, then the flags. Other lengths are
  // logged and thrown as an exception; the content is logged as well when exactly one word came,
  // since that much can be read.
  if (length != 8) {
    if (length == 4) {
      VQLOG(error) << boost::format("Illegal length of debug status packet detected! Length = %u, Data %u.") % length %
                          le::getU32(answer);
    } else {
      VQLOG(error) << boost::format("Illegal length of debug status packet detected! Length = %u.") % length;
    }
    VQ_THROW(VQDeviceException("Illegal length of debug status packet."));
  }
  const std::string equals(44, '=');
  VQLOG(debug) << equals;
  VQLOG(debug) << "void DebugStatusRequestComplete(vqDevice*, unsigned char*, unsigned int, void*)";
  VQLOG(debug) << std::string(44, '-');
  VQLOG(debug) << "HWRevision: " << le::getU32(answer);
  const std::uint32_t flags = le::getU32(answer + 4);
  for (unsigned bit = 0; bit < 32; ++bit) {
    if (kStatusFlagNames[bit] == nullptr) continue;
    // The width 38 is the length of the longest name in the table, which keeps the TRUE and FALSE
    // column aligned. Flags of 0x00010001 show TRUE for "read calibration data" (bit 0) and "valid
    // gain corrections (hw < 1.2)" (bit 16).
    VQLOG(debug) << boost::format("%-38s") % kStatusFlagNames[bit] << (((flags >> bit) & 1) ? ": TRUE" : ": FALSE");
  }
  VQLOG(debug) << equals;
}

void DebugStatusRequestTimeout(vqDevice*, void*) { VQLOG(error) << "void DebugStatusRequestTimeout(vqDevice*, void*)"; }

// The bitstream's resource record (ResourceFind of a ResourceRecord), when
// its digest checked out at start-up.
const EmbeddedResource* validImage() {
  // A missing record and a record with a failed digest both give null, and the callers then skip
  // the store or the comparison.
  const EmbeddedResource* image = findEmbeddedResource(bitstreamName());
  return image != nullptr && image->digestValid ? image : nullptr;
}

void BitstreamHashReadComplete(vqDevice* dev, const std::uint8_t* answer, std::uint32_t length, void*) {
  const EmbeddedResource* image = validImage();
  // Without an image of ours there is nothing to compare against.
  if (image == nullptr) return;
  // needBitstreamReprogram throws, so a wrong length does not reach the memcmp below, which would
  // read past the end of a shorter answer.
  if (length != 16) needBitstreamReprogram(dev);
  VQLOG(debug) << "Comparing bitstream hashes.";
  if (std::memcmp(answer, image->storedDigest.data(), 16) != 0) needBitstreamReprogram(dev);
}

// A device that does not answer the digest request is treated like one with a different digest,
// provided there is an image to compare with.
void BitstreamHashReadTimeout(vqDevice* dev, void*) {
  if (validImage() == nullptr) return;
  needBitstreamReprogram(dev);
}

// The result of the store is ignored, whether it is answered or times out, so it cannot stop the
// device from starting.
void BitstreamHashStoreComplete(vqDevice*, const std::uint8_t*, std::uint32_t, void*) {}
void BitstreamHashStoreTimeout(vqDevice*, void*) {}

// Success means the commands were accepted, not that the device has answered; the outcome reaches
// the callbacks. The debug status goes first, and a failure there ends the start before the digest
// is touched.
VQ_STATUS startUpCommands(vqDevice* dev) {
  VQ_STATUS status = DeviceStateCmdDebugStatusRequest(dev, &DebugStatusRequestComplete, &DebugStatusRequestTimeout,
                                                      nullptr);
  if (status != VQ_SUCCESS) return status;
  const EmbeddedResource* image = validImage();
  // With programmed_i set, the digest of the image is written to the device. Otherwise the digest
  // the device holds is read back and compared. Without a valid image neither is done and status
  // is still the success from above.
  if (dev->programmed_i) {
    if (image != nullptr) {
      VQLOG(debug) << "storing bitstream hash";
      status = DeviceStateCmdStoreBitstreamHash(dev, image->storedDigest.data(), &BitstreamHashStoreComplete,
                                                &BitstreamHashStoreTimeout, nullptr);
    }
  } else if (image != nullptr) {
    status = DeviceStateCmdReadBitstreamHash(dev, &BitstreamHashReadComplete, &BitstreamHashReadTimeout, nullptr);
  }
  if (status != VQ_SUCCESS) return status;
  VQLOG(debug) << boost::format("__BITSTREAM_REV=%u") % kBitstreamRevision;
  return VQ_SUCCESS;
}

}  // namespace

// Does not return. The flag is set before the throw so that it is still there for whoever handles
// the exception, and callers rely on the throw to end their own work.
void needBitstreamReprogram(vqDevice* dev) {
  VQLOG(debug) << "void needBitstreamReprogram(vqDevice*)";
  dev->needProgram_i = true;
  VQ_THROW(VQDeviceException("There is an old bitstream running!"));
}

VQ_STATUS CreateChildrenSystem(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& root,
                               std::uint16_t, const Features_t& rows, std::uint32_t count) {
  // All endpoints of this group hang on a single feature row, so anything but exactly one is
  // refused before a node is created.
  if (count != 1 || rows.size() != 1) return VQ_LENGTH;
  Feature* row = rows[0];
  EPNodePtr node = DeviceStateCreateEP(dev, group, root, kExtClkNode, 4, 4, row, 0, 0, -1);
  node->ReadDataFunc = &WordReadData;
  node->WriteDataNumberFunc = &WordWriteDataNumber<kExtClk>;
  node->ReceivedDataFunc = &WordReceivedData<kExtClk>;
  node->WriteToDeviceFunc = &DeviceStateWriteEPBuffer;
  node->RequestFromDeviceFunc = &DeviceStateRequestEPData;
  // Gives the clock setting a defined start of 0, the internal clock, before its stream is enabled
  // on the next line and reports can be compared with it.
  setWord32(node, 0);
  VQ_STATUS status = DeviceStateEnableStreamEP(dev, node->EPId);
  if (status != VQ_SUCCESS) return status;
  // Ties each sync node to its offset and to the handlers of the matching Kind. The two template
  // arguments in a row must agree, or writes and reports would be interpreted differently.
  struct WordNode {
    const NodeDef* def;
    std::int32_t offset;
    WriteDataNumberFunc_t write;
    ReceivedDataFunc_t received;
  };
  const WordNode words[] = {
      {&kSyncEnableNode, 20, &WordWriteDataNumber<kSyncEnable>, &WordReceivedData<kSyncEnable>},
      {&kSyncResetNode, 24, &WordWriteDataNumber<kSyncReset>, &WordReceivedData<kSyncReset>},
  };
  for (const WordNode& w : words) {
    node = DeviceStateCreateEP(dev, group, root, *w.def, 4, 4, row, 0, w.offset, -1);
    node->ReadDataFunc = &WordReadData;
    node->WriteDataNumberFunc = w.write;
    node->ReceivedDataFunc = w.received;
    node->WriteToDeviceFunc = &DeviceStateWriteEPBuffer;
    node->RequestFromDeviceFunc = &DeviceStateRequestEPData;
  }
  // Eight bytes at offset 32 of the same row, matching the 64-bit tick count the three SyncTime
  // handlers copy.
  node = DeviceStateCreateEP(dev, group, root, kSyncTimeNode, 8, 8, row, 0, 32, -1);
  node->ReadDataFunc = &SyncTimeReadData;
  node->WriteDataNumberFunc = &SyncTimeWriteDataNumber;
  node->ReceivedDataFunc = &SyncTimeReceivedData;
  node->WriteToDeviceFunc = &DeviceStateWriteEPBuffer;
  node->RequestFromDeviceFunc = &DeviceStateRequestEPData;
  // Gets a read handler and nothing else: clients cannot write the revision, and no device traffic
  // is set up for it.
  node = DeviceStateCreateEP(dev, group, root, kHWRevisionNode, 0, 0, row, 0, 0, -1);
  node->ReadDataFunc = &HWRevisionReadData;
  // Comes last so that the nodes exist before any command is sent. Its failure becomes the result
  // of the whole creation.
  return startUpCommands(dev);
}

}  // namespace norvex
