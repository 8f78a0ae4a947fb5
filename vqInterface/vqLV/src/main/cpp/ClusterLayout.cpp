// The clusters of vqLV.h as LabVIEW lays them out: on 64-bit platforms
// handles take 8 bytes and 8-byte elements sit at multiples of 8; every
// other element follows the previous one directly. The build refuses a
// cluster whose C layout differs from that.

#include "vqLV.h"

#include <cstddef>
#include <cstdint>

namespace {

// The kinds of cluster element the layout rule tells apart. Just their size counts, so kinds of
// equal size, such as U32 and I32, are interchangeable to the check.
enum class Element { U8, U32, I32, U64, I64, DBL, Handle };

// Usable at compile time, as the static_asserts below need. Every enumerator returns inside the
// switch; a new one needs its own case, or it would count as 0 bytes.
constexpr std::size_t sizeOf(Element element) {
  switch (element) {
    case Element::U8: return 1;
    case Element::U32:
    case Element::I32: return 4;
    case Element::U64:
    case Element::I64:
    case Element::DBL: return 8;
    case Element::Handle: return sizeof(void*);
  }
  return 0;
}

// On 64-bit platforms U64, I64, DBL and Handle give 8 and the smaller kinds 1, so a U32 may follow
// a U8 without a gap. On 32-bit platforms everything gives 1 and the cluster is fully packed.
constexpr std::size_t alignmentOf(Element element) { return sizeof(void*) == 8 && sizeOf(element) == 8 ? 8 : 1; }

// True when the offsets are those the rule gives for the elements in order.
template <std::size_t N>
constexpr bool followsRule(const Element (&elements)[N], const std::size_t (&offsets)[N]) {
  // The offset where the next element may start at the earliest. N is deduced from both arrays, so
  // lists of different length do not compile.
  std::size_t at = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t alignment = alignmentOf(elements[i]);
    // Rounds up to the next multiple of the alignment: 12 with alignment 8 becomes (12 + 7) / 8 *
    // 8 = 16, while alignment 1 leaves 12 as it is.
    at = (at + alignment - 1) / alignment * alignment;
    if (offsets[i] != at) return false;
    at += sizeOf(elements[i]);
  }
  // Padding behind the last element is not looked at, as no further offset depends on it.
  return true;
}

using E = Element;

// Each cluster below has two lists, the element kinds and the C offsets, which must name the
// fields in the same order. A field added to a cluster has to be added to both, since the check
// sees nothing but these lists.
constexpr Element kByteArray[] = {E::U64, E::Handle};
constexpr std::size_t kByteArrayAt[] = {offsetof(VQLVByteArrayCluster, timeStamp),
                                        offsetof(VQLVByteArrayCluster, bytes)};
static_assert(followsRule(kByteArray, kByteArrayAt), "byte array cluster");

// On 64-bit platforms the four U8 fill bytes 92 to 95, which puts the U32 sampleCount at 96. It
// ends at 100, so the handle after it moves up to 104. On 32-bit platforms that handle follows
// directly.
constexpr Element kScope[] = {E::U64,    E::U64,    E::DBL,    E::Handle, E::Handle, E::I64,   E::I64, E::Handle,
                              E::Handle, E::Handle, E::U32,    E::U32,    E::U32,    E::U8,    E::U8,  E::U8,
                              E::U8,     E::U32,    E::Handle, E::Handle, E::Handle, E::Handle};
constexpr std::size_t kScopeAt[] = {offsetof(VQLVScopeCluster, timeStamp),
                                    offsetof(VQLVScopeCluster, triggerTimeStamp),
                                    offsetof(VQLVScopeCluster, dt),
                                    offsetof(VQLVScopeCluster, channelEnable),
                                    offsetof(VQLVScopeCluster, channelInput),
                                    offsetof(VQLVScopeCluster, triggerEnable),
                                    offsetof(VQLVScopeCluster, triggerInput),
                                    offsetof(VQLVScopeCluster, channelBWLimit),
                                    offsetof(VQLVScopeCluster, channelMath),
                                    offsetof(VQLVScopeCluster, channelScaling),
                                    offsetof(VQLVScopeCluster, sequenceNumber),
                                    offsetof(VQLVScopeCluster, segmentNumber),
                                    offsetof(VQLVScopeCluster, blockNumber),
                                    offsetof(VQLVScopeCluster, dataTransferMode),
                                    offsetof(VQLVScopeCluster, blockMarker),
                                    offsetof(VQLVScopeCluster, flags),
                                    offsetof(VQLVScopeCluster, sampleFormat),
                                    offsetof(VQLVScopeCluster, sampleCount),
                                    offsetof(VQLVScopeCluster, extendedHeader),
                                    offsetof(VQLVScopeCluster, samplesInt16),
                                    offsetof(VQLVScopeCluster, samplesInt32),
                                    offsetof(VQLVScopeCluster, samplesFloat)};
static_assert(followsRule(kScope, kScopeAt), "scope cluster");

// The four U8 end at byte 44. The first handle therefore sits at 48 on 64-bit platforms, after a
// gap of four bytes, and at 44 on 32-bit ones.
constexpr Element kPwa[] = {E::U64, E::U64, E::U32, E::U32,    E::U32,    E::U32,    E::DBL,   E::U8,
                            E::U8,  E::U8,  E::U8,  E::Handle, E::Handle, E::Handle, E::Handle};
constexpr std::size_t kPwaAt[] = {offsetof(VQLVPwaCluster, timeStamp),
                                  offsetof(VQLVPwaCluster, sampleCount),
                                  offsetof(VQLVPwaCluster, inputSelect),
                                  offsetof(VQLVPwaCluster, oscSelect),
                                  offsetof(VQLVPwaCluster, harmonic),
                                  offsetof(VQLVPwaCluster, binCount),
                                  offsetof(VQLVPwaCluster, frequency),
                                  offsetof(VQLVPwaCluster, mode),
                                  offsetof(VQLVPwaCluster, type),
                                  offsetof(VQLVPwaCluster, overflow),
                                  offsetof(VQLVPwaCluster, commensurable),
                                  offsetof(VQLVPwaCluster, binPhase),
                                  offsetof(VQLVPwaCluster, x),
                                  offsetof(VQLVPwaCluster, y),
                                  offsetof(VQLVPwaCluster, countBin)};
static_assert(followsRule(kPwa, kPwaAt), "PWA cluster");

// Shared by two clusters whose time stamps are arrays too, hence a handle where the byte-array
// cluster has a plain U64. The expected offsets are 0 and 8, or 0 and 4 with 4-byte handles.
constexpr Element kTwoArrays[] = {E::Handle, E::Handle};
constexpr std::size_t kDIOAt[] = {offsetof(VQLVDIOCluster, timeStamp), offsetof(VQLVDIOCluster, bits)};
static_assert(followsRule(kTwoArrays, kDIOAt), "DIO cluster");
constexpr std::size_t kDoubleTSAt[] = {offsetof(VQLVDoubleTSCluster, timeStamp), offsetof(VQLVDoubleTSCluster, value)};
static_assert(followsRule(kTwoArrays, kDoubleTSAt), "time-stamped double cluster");

constexpr Element kThreeArrays[] = {E::Handle, E::Handle, E::Handle};
constexpr std::size_t kAuxInAt[] = {offsetof(VQLVAuxInCluster, timeStamp), offsetof(VQLVAuxInCluster, ch0),
                                    offsetof(VQLVAuxInCluster, ch1)};
static_assert(followsRule(kThreeArrays, kAuxInAt), "aux-input cluster");

// Nine handles in a row leave no gaps: the offsets run from 0 to 64 in steps of 8 on 64-bit
// platforms, and from 0 to 32 in steps of 4 on 32-bit ones.
constexpr Element kDemodEx[] = {E::Handle, E::Handle, E::Handle, E::Handle, E::Handle,
                                E::Handle, E::Handle, E::Handle, E::Handle};
constexpr std::size_t kDemodExAt[] = {offsetof(VQLVDemodClusterEx, timeStamp), offsetof(VQLVDemodClusterEx, x),
                                      offsetof(VQLVDemodClusterEx, y),         offsetof(VQLVDemodClusterEx, phase),
                                      offsetof(VQLVDemodClusterEx, frequency), offsetof(VQLVDemodClusterEx, bits),
                                      offsetof(VQLVDemodClusterEx, auxIn0),    offsetof(VQLVDemodClusterEx, auxIn1),
                                      offsetof(VQLVDemodClusterEx, trigger)};
static_assert(followsRule(kDemodEx, kDemodExAt), "demodulator cluster with trigger");

// The leading I32 shifts all the handles: timeStamp is expected at 8 on 64-bit platforms, with
// bytes 4 to 7 unused, and at 4 on 32-bit ones. This cluster has no trigger array, so it cannot
// share the list above.
constexpr Element kDemod[] = {E::I32,    E::Handle, E::Handle, E::Handle, E::Handle,
                              E::Handle, E::Handle, E::Handle, E::Handle};
constexpr std::size_t kDemodAt[] = {offsetof(VQLVDemodCluster, demodIndex), offsetof(VQLVDemodCluster, timeStamp),
                                    offsetof(VQLVDemodCluster, x),          offsetof(VQLVDemodCluster, y),
                                    offsetof(VQLVDemodCluster, phase),      offsetof(VQLVDemodCluster, frequency),
                                    offsetof(VQLVDemodCluster, bits),       offsetof(VQLVDemodCluster, auxIn0),
                                    offsetof(VQLVDemodCluster, auxIn1)};
static_assert(followsRule(kDemod, kDemodAt), "demodulator cluster with index");

// The action lies at byte 8 on either platform. Whether C pads the struct from 12 to 16 bytes
// makes no difference to this check.
constexpr Element kTreeChange[] = {E::U64, E::U32};
constexpr std::size_t kTreeChangeAt[] = {offsetof(VQLVTreeChangeCluster, timeStamp),
                                         offsetof(VQLVTreeChangeCluster, action)};
static_assert(followsRule(kTreeChange, kTreeChangeAt), "tree-change cluster");

// Array blocks: the elements after the 32-bit count, 8-byte ones at byte 8
// on 64-bit platforms.
constexpr std::size_t elementsAt(std::size_t elementSize) { return sizeof(void*) == 8 && elementSize == 8 ? 8 : 4; }
// Elements of 1, 2 and 4 bytes start at byte 4, right behind the count.
static_assert(offsetof(LVArrayU8, elements) == elementsAt(1), "U8 array block");
static_assert(offsetof(LVArrayI16, elements) == elementsAt(2), "I16 array block");
static_assert(offsetof(LVArrayI32, elements) == elementsAt(4), "I32 array block");
static_assert(offsetof(LVArrayU32, elements) == elementsAt(4), "U32 array block");
static_assert(offsetof(LVArraySGL, elements) == elementsAt(4), "SGL array block");
// With 8-byte elements the platform matters: byte 8 on 64-bit, where bytes 4 to 7 are a gap, but
// byte 4 on 32-bit. A C struct that aligned them to 8 there would fail the build.
static_assert(offsetof(LVArrayU64, elements) == elementsAt(8), "U64 array block");
static_assert(offsetof(LVArrayDBL, elements) == elementsAt(8), "DBL array block");

// The event head that vqAPILVPollData reports.
static_assert(sizeof(VQEvent) == (sizeof(void*) == 8 ? 272 : 268), "event head");

}  // namespace
