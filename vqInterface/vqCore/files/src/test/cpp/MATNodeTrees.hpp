/*
 * Builds node trees with fixed contents, held in memory, for tests that convert or save them.
 * Small helpers fill single records, nodeOf wraps lists of records into chunked nodes, and
 * everyKindTree puts such nodes under device paths. Whatever belongs to a chunk or a node and not
 * to a record, such as a chunk's trigger or the latest sample, is set after nodeOf has returned.
 * Each call builds new nodes, so a test may change its own freely.
 */
#pragma once
// Node trees for the MAT save tests: one node of every kind with the cases
// the file layout has to get right.

#include "DAQNode.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace test {

// A node of kind T holding one chunk per list of records, oldest first.
template <typename T>
std::shared_ptr<vqData<T>> nodeOf(const std::vector<std::vector<T>>& chunks, bool allChunks = false,
                                  bool recordFormat = true) {
  // {{a}, {b, c}, {}} gives three chunks, the newest empty, while {{}} gives one empty chunk. grow
  // has to come before back(), which needs a chunk to refer to.
  auto node = std::make_shared<vqData<T>>(recordFormat);
  for (const auto& records : chunks) {
    node->grow(1);
    node->chunks().back()->samples = records;
  }
  node->setAllChunks(allChunks);
  return node;
}

// Only the four arguments differ between records. The trigger of 99 is the record's own and
// differs from the chunk triggers used in the tests, so a mix-up of the two shows.
inline vqDemodSample demod(tickType t, double x, double y, std::uint32_t bits) {
  vqDemodSample s;
  s.timestamp = t;
  s.x = x;
  s.y = y;
  s.frequency = 1e6;
  s.phase = 0.25;
  s.bits = bits;
  s.trigger = 99;
  s.auxin0 = -1.5;
  s.auxin1 = 2.5;
  return s;
}

// The counts and the format are stored as given and not checked against the samples, so callers
// can build records that contradict themselves. The caller also picks the vector that suits the
// format. channels must not exceed the length of channelenable.
inline vqScopeWave scopeWave(std::uint8_t format, std::uint64_t channels, std::uint64_t perChannel,
                             std::vector<std::int16_t> samples16, std::vector<std::int32_t> samples32 = {}) {
  vqScopeWave w;
  w.timestamp = 1000;
  w.triggertimestamp = 900;
  w.dt = 1e-6;
  for (std::uint64_t c = 0; c < channels; ++c) w.channelenable[c] = 1;
  w.channelinput[0] = 2;
  w.channelinput[1] = 3;
  w.triggerenable = 1;
  w.triggerinput = 4;
  w.channelbwlimit[0] = 1;
  w.channelmath[3] = 5;
  const float scaling[4] = {1.0f, 0.5f, 0.25f, 2.0f};
  std::copy(scaling, scaling + 4, w.channelscaling);
  w.sequencenumber = 7;
  w.segmentnumber = 8;
  w.blocknumber = 4294967295u;
  // 2^64 - 1 would be rounded if it passed through a double.
  w.totalsamples = std::numeric_limits<std::uint64_t>::max();
  w.datatransfermode = 1;
  w.blockmarker = 1;
  w.flags = 2;
  w.sampleFormat = format;
  w.channelCount = channels;
  w.samplesPerChannel = perChannel;
  w.wave16 = std::move(samples16);
  w.wave32 = std::move(samples32);
  return w;
}

// Every node kind, chunked and not, with empty chunks, extreme integers,
// NaN, all-zero doubles, a two-channel scope in both orientations and
// clusters with differing names; dev2 makes a second top-level variable.
inline DAQNodeTree everyKindTree() {
  DAQNodeTree tree;
  CoreAsyncReply r1{5, 6, 0xFFFF, 7, 8};
  CoreAsyncReply r2{9, 10, 1, 0xFFFFFFFFu, 2};
  tree["/dev1/async"] = nodeOf<CoreAsyncReply>({{r1, r2}});

  tree["/dev1/auxins/0/sample"] = nodeOf<vqAuxInSample>({{{1, 0.5, -0.5}}, {}, {{3, 1.0, 2.0}, {4, 3.0, 4.0}}}, true);

  vqAnyCluster c1;
  c1.timeStamp = 100;
  // The two clusters share only b, with one value and then three; a is missing from the second and
  // c from the first.
  c1.elements = {{"a", {1, 2}}, {"b", {3}}};
  vqAnyCluster c2;
  c2.timeStamp = 200;
  c2.elements = {{"b", {4, 5, 6}}, {"c", {7}}};
  tree["/dev1/cluster"] = nodeOf<vqAnyCluster>({{c1, c2}});
  // One chunk without a cluster, so there is no first cluster to take field names from.
  tree["/dev1/clusterempty"] = nodeOf<vqAnyCluster>({{}});

  // The record with timestamp 1 lies in an older chunk. In the newest chunk y is zero by value
  // throughout, though one zero is negative, while x holds a NaN.
  auto demods = nodeOf<vqDemodSample>(
      {{demod(1, 0, 0, 0)},
       {demod(10, 1.5, 0, 0xFFFFFFFFu), demod(20, std::numeric_limits<double>::quiet_NaN(), 0, 0),
        demod(30, -2, -0.0, 1)}});
  auto& header = *demods->chunks().back();
  header.trigger = 77;
  header.dataloss = true;
  header.blockloss = true;
  tree["/dev1/demods/0/sample"] = demods;
  // An older chunk with a record stands before an empty newest one, whose trigger of 5 is still
  // there to be converted.
  auto emptyDemods = nodeOf<vqDemodSample>({{demod(1, 1, 1, 1)}, {}});
  emptyDemods->chunks().back()->trigger = 5;
  tree["/dev1/demods/2/sample"] = emptyDemods;

  tree["/dev1/dios/0/input"] = nodeOf<vqDioSample>({{}}, true);

  auto latestDouble = nodeOf<CoreDouble>({{{1, 9.0}}, {}});
  // The latest sample is neither in the empty newest chunk nor equal to the older record, so 42 in
  // a result can only come from here.
  latestDouble->setLastSample({42, 2.5});
  tree["/dev1/doubles/value"] = latestDouble;
  tree["/dev1/doubles/zeros"] = nodeOf<CoreDouble>({{{5, 0.0}, {6, -0.0}}});
  tree["/dev1/integers/value"] = nodeOf<CoreInteger>({{{1, -1}, {2, std::numeric_limits<std::int64_t>::max()}}});

  // Made without nodeOf to have no chunk at all, unlike a node made from {{}}.
  tree["/dev1/nochunks"] = std::make_shared<vqData<vqDemodSample>>(true);
  tree["/dev1/none"] = std::make_shared<vqNodeNone>();

  vqPwaWave p1;
  p1.timestamp = 50;
  p1.samplecount = 60;
  p1.frequency = 1234.5;
  p1.inputselect = 1;
  p1.oscselect = 3;
  p1.harmonic = 2;
  p1.type = 1;
  p1.mode = 2;
  p1.overflow = 1;
  p1.commensurable = 1;
  p1.bins = {{0.1, 1, 3, 5}, {0.2, 2, 4, 4294967295u}};
  // Only the timestamp is set: a wave given no bins next to one with two.
  vqPwaWave p2;
  p2.timestamp = 51;
  tree["/dev1/pwas/0/wave"] = nodeOf<vqPwaWave>({{p1, p2}});

  // The first two records hold just what their counts ask for, 2 * 3 = 6 samples; the third has 2
  // for 1 * 4 and the fourth 3 for 1 * 2.
  tree["/dev1/scopes/0/wave"] = nodeOf<vqScopeWave>({{
      scopeWave(0, 2, 3, {1, 2, 3, 4, 5, 6}),   // a column per channel
      scopeWave(4, 2, 3, {1, 2, 3, 4, 5, 6}),   // a column per sampling instant
      scopeWave(1, 1, 4, {}, {-70000, 70000}),  // fewer samples than the counts: zeros after
      scopeWave(0, 1, 2, {7, 8, 9}),            // more samples than the counts
  }});
  vqScopeWave legacy = scopeWave(5, 1, 3, {-1, 2, -3});
  legacy.dt = 1e-3;
  // The last false selects the legacy layout, which does not look at the sample format.
  tree["/dev1/scopes/1/wave"] = nodeOf<vqScopeWave>({{legacy}}, false, false);
  tree["/dev1/scopes/2/wave"] = nodeOf<vqScopeWave>({{}});

  auto count = nodeOf<std::uint64_t>({{}});
  count->setLastSample(std::numeric_limits<std::uint64_t>::max());
  tree["/dev1/stats/count"] = count;
  tree["/dev1/stats/list"] = nodeOf<std::uint64_t>({{1, 2, 3}});
  tree["/dev1/strings/text"] = nodeOf<std::string>({{"ab", ""}});
  tree["/dev1/treechange"] = nodeOf<vqTreeChanged>({{{1, 2, "abc"}, {2, 4294967295u, ""}}});
  // The cast comes before the shift because 1 << 63 does not fit an int; the result is one above
  // the largest signed 64-bit value.
  tree["/dev1/waveprops"] = nodeOf<vqWaveProperty>({{{11, "w1", std::uint64_t(1) << 63, 1, 2, 0xFF00FF}}});

  tree["/dev2/auxins/0/sample"] = nodeOf<vqAuxInSample>({{{7, 0.125, 0.25}}});
  return tree;
}

}  // namespace test
}  // namespace norvex
