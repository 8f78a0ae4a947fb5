// A test-only MEX file: builds node trees of every kind and returns them
// through the extension's result conversion, so that Octave can check the
// classes and shapes of what MATLAB users get.
//   vqDAQKindsProbe('tree')          one structure with a field per case
//   vqDAQKindsProbe('scalars')       {NaN, max uint64, min int64, max uint32}
//   vqDAQKindsProbe('scope', format) one full-header wave of that format

#include "MatlabInterface.hpp"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace norvex;

namespace {

// Each inner vector becomes one chunk, so the nesting of the braces below matters: {} gives a node
// with no chunks, {{}} a node with one empty chunk, and {{a, b}, {c}} two chunks of two samples
// and one.
template <typename T>
std::shared_ptr<vqData<T>> node(bool recordFormat, std::vector<std::vector<T>> chunks, bool allChunks = false) {
  auto result = std::make_shared<vqData<T>>(recordFormat);
  for (auto& samples : chunks) {
    auto chunk = std::make_shared<vqDataChunk<T>>();
    chunk->samples = std::move(samples);
    result->chunks().push_back(chunk);
  }
  result->setAllChunks(allChunks);
  return result;
}

// y is the negated x and the other fields hold fixed values, nearly all different from each other,
// so a swapped column shows up in the result.
vqDemodSample demod(tickType t, double x) {
  vqDemodSample s;
  s.timestamp = t;
  s.x = x;
  s.y = -x;
  s.frequency = 1000;
  s.phase = 0.5;
  s.bits = 3;
  s.trigger = 4;
  s.auxin0 = 0.25;
  s.auxin1 = 0.75;
  return s;
}

// Two channels of five samples, stored as 0, 1, ..., 9.
vqScopeWave scopeWave(std::uint8_t format) {
  vqScopeWave w;
  w.timestamp = 100;
  w.triggertimestamp = 90;
  w.dt = 1e-6;
  w.channelCount = 2;
  w.samplesPerChannel = 5;
  w.sampleFormat = format;
  // Only the scaling of channel 0 and the offset of channel 1 are set; the other entries keep
  // their defaults, so a mix-up of the two channels or of the two arrays changes the output.
  w.channelenable[0] = w.channelenable[1] = 1;
  w.channelscaling[0] = 0.5f;
  w.channeloffset[1] = 2.0;
  w.totalsamples = 10;
  // Both buffers are filled whatever the format is. The 32-bit values start at 100000, beyond the
  // 16-bit range, so the values that come out tell which buffer was read.
  for (int i = 0; i < 10; ++i) {
    w.wave16.push_back(std::int16_t(i));
    w.wave32.push_back(100000 + i);
  }
  return w;
}

DAQNodeTree kindsTree() {
  DAQNodeTree tree;
  // No chunk at all, unlike the "empty" cases under /poll, which hold one chunk without samples.
  tree["/empty/demod"] = node<vqDemodSample>(true, {});
  tree["/poll/double"] = node<CoreDouble>(true, {{{1, 1.0}, {2, 2.0}}, {{3, 3.0}, {4, 4.0}, {5, 5.0}}});
  tree["/poll/doublelegacy"] = node<CoreDouble>(false, {{{0, 1.5}, {0, 2.5}}});
  tree["/poll/doublelegacyempty"] = node<CoreDouble>(false, {{}});
  tree["/poll/int"] = node<CoreInteger>(true, {{{10, 7}, {11, -8}}});
  tree["/poll/intlegacy"] = node<CoreInteger>(false, {{{0, 7}, {0, -8}}});
  tree["/poll/intlegacyempty"] = node<CoreInteger>(false, {{}});
  // The largest 64-bit value has no exact double, so a detour through double would show.
  tree["/poll/uint"] = node<std::uint64_t>(false, {{std::numeric_limits<std::uint64_t>::max()}});
  tree["/poll/uintempty"] = node<std::uint64_t>(false, {{}});
  // The explicit length keeps the zero byte and the c behind it; built from the literal alone, the
  // string would end after "ab". The second sample is an empty string.
  tree["/poll/bytes"] = node<std::string>(false, {{std::string("ab\0c", 4), std::string()}});
  auto demods = node<vqDemodSample>(true, {{demod(1, 9)}, {demod(2, 1), demod(3, 2), demod(4, 3)}});
  // back() is the chunk of three samples, so these two header values differ between the node's
  // chunks.
  demods->chunks().back()->dataloss = true;
  demods->chunks().back()->trigger = 77;
  tree["/poll/demod"] = demods;
  tree["/poll/demodempty"] = node<vqDemodSample>(true, {{}});
  tree["/poll/auxin"] = node<vqAuxInSample>(true, {{{1, 0.5, 1.5}, {2, 2.5, 3.5}}});
  tree["/poll/auxinempty"] = node<vqAuxInSample>(true, {{}});
  tree["/poll/dio"] = node<vqDioSample>(true, {{{1, 5}, {2, 6}}});
  vqPwaWave pwa;
  pwa.timestamp = 42;
  pwa.samplecount = 1000;
  pwa.oscselect = 2;
  pwa.frequency = 1234.5;
  pwa.type = 1;
  pwa.bins = {{0.1, 1, 2, 3}, {0.2, 4, 5, 6}, {0.3, 7, 8, 9}};
  tree["/poll/pwa"] = node<vqPwaWave>(true, {{pwa}});
  tree["/poll/scope0"] = node<vqScopeWave>(true, {{scopeWave(0), scopeWave(0)}});
  tree["/poll/scope4"] = node<vqScopeWave>(true, {{scopeWave(4)}});
  tree["/poll/scope1"] = node<vqScopeWave>(true, {{scopeWave(1)}});
  tree["/poll/scope5"] = node<vqScopeWave>(true, {{scopeWave(5)}});
  tree["/poll/scopelegacy"] = node<vqScopeWave>(false, {{scopeWave(0)}});
  tree["/poll/treechange"] = node<vqTreeChanged>(true, {{{1, 1, "add DEV1"}, {2, 2, "remove DEV2"}}});
  vqWaveProperty property;
  property.timestamp = 5;
  property.name = "wave one";
  property.id = 9;
  property.color = 0xff0000;
  tree["/poll/waveproperty"] = node<vqWaveProperty>(true, {{property}});
  tree["/poll/reply"] = node<CoreAsyncReply>(true, {{{7, 6, 0x12, 0x8000000C, 42}}});
  vqAnyCluster first, second;
  first.timeStamp = 1;
  // The two samples have different keys: a is only in the first, c only in the second, and b is
  // empty in one and filled in the other.
  first.elements["a"] = {1, 2};
  first.elements["b"] = {};
  second.timeStamp = 2;
  second.elements["b"] = {3};
  second.elements["c"] = {4};
  tree["/poll/cluster"] = node<vqAnyCluster>(true, {{first, second}});
  tree["/poll/clusterempty"] = node<vqAnyCluster>(true, {{}});
  // The nodes under /results set the all-chunks flag, with one empty chunk, one filled chunk, and
  // three chunks of one, zero and two samples.
  tree["/results/oneempty"] = node<CoreDouble>(true, {{}}, true);
  tree["/results/one"] = node<CoreDouble>(true, {{{1, 1.0}}}, true);
  tree["/results/three"] = node<CoreDouble>(true, {{{1, 1.0}}, {}, {{2, 2.0}, {3, 3.0}}}, true);
  // Numeric path parts with index 1 left out, to show how a gap is converted.
  tree["/arr/0/x"] = node<CoreDouble>(false, {{{0, 10.0}}});
  tree["/arr/2/x"] = node<CoreDouble>(false, {{{0, 30.0}}});
  // Upper-case Z comes before lower-case a in byte order, so the order of the two fields tells
  // which comparison sorted them.
  tree["/order/alpha"] = node<CoreDouble>(false, {{{0, 1.0}}});
  tree["/order/Zeta"] = node<CoreDouble>(false, {{{0, 2.0}}});
  return tree;
}

// Static storage, because the message must outlive the exception it was copied from: the MATLAB
// error is raised after the catch block has ended.
char failure[1024];

// Throws on a bad call instead of raising a MATLAB error; run() turns the exception into text.
// mxGetString reports failure for a non-char argument and for a name longer than 31 characters.
mxArray* probe(int nrhs, const mxArray* prhs[]) {
  char command[32] = "";
  if (nrhs < 1 || mxGetString(prhs[0], command, sizeof command) != 0) throw std::runtime_error("bad probe call");
  const std::string what = command;
  if (what == "tree") return Interface(kindsTree()).array();
  if (what == "scalars") {
    mxArray* cell = mxCreateCellMatrix(1, 4);
    // Each array belongs to the cell once it is stored there, so only the cell is returned.
    mxSetCell(cell, 0, Interface(std::numeric_limits<double>::quiet_NaN()).array());
    mxSetCell(cell, 1, Interface(std::numeric_limits<std::uint64_t>::max()).array());
    mxSetCell(cell, 2, Interface(std::numeric_limits<std::int64_t>::min()).array());
    mxSetCell(cell, 3, Interface(std::numeric_limits<std::uint32_t>::max()).array());
    return cell;
  }
  if (what == "scope" && nrhs == 2) {
    // Passes through the visitor directly, not through a tree, so the result is the bare array of
    // the node.
    const auto wave = node<vqScopeWave>(true, {{scopeWave(std::uint8_t(mxGetScalar(prhs[1])))}});
    MatlabVisitor visitor;
    wave->accept(visitor);
    return visitor.array();
  }
  throw std::runtime_error("unknown probe " + what);
}

// The exception is caught and destroyed in here, so mexFunction holds no C++ object when it raises
// the error.
bool run(mxArray* plhs[], int nrhs, const mxArray* prhs[]) noexcept {
  try {
    // Set without looking at the number of outputs: MATLAB provides the first slot even when the
    // caller asks for none.
    plhs[0] = probe(nrhs, prhs);
    return true;
  } catch (const std::exception& e) {
    std::snprintf(failure, sizeof failure, "%s", e.what());
  }
  return false;
}

}  // namespace

extern "C" void mexFunction(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // The text goes through "%s", so a percent sign in it is not read as a format.
  if (!run(plhs, nrhs, prhs)) mexErrMsgIdAndTxt("vqDAQKindsProbe:failed", "%s", failure);
}
