// The scope node: frames taken from the start of a shot, the unsubscribe
// deferred to the end of a shot, the gate, and the client scope bodies with
// shots that cross frames.

#include "NodeKindsSupport.hpp"

#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace norvex {
namespace {

using nodetest::Bytes;
using nodetest::DeviceState;

// One step of a scripted feed: a frame, or an action on the node.
struct Step {
  // Only frame uses all the fields below; arm uses the stamp, and the other kinds use none of
  // them.
  enum Kind { frame, shortFrame, mark, clearMark, arm } kind;
  std::uint32_t sequence = 0;
  std::uint32_t total = 0;
  std::uint32_t number = 0;
  std::uint64_t stamp = 0;
};

// Arguments follow the order of Step's fields. The default stamp is the same for all frames of a
// script, so the table cases without arm depend on shot and frame numbers alone.
Step frame(std::uint32_t sequence, std::uint32_t total, std::uint32_t number, std::uint64_t stamp = 1) {
  return Step{Step::frame, sequence, total, number, stamp};
}
const Step kShort{Step::shortFrame};
const Step kMark{Step::mark};
const Step kClear{Step::clearMark};
Step arm(std::uint64_t stamp) { return Step{Step::arm, 0, 0, 0, stamp}; }

TEST(NodeScope, ShotsAreTakenWholeAndMarksWaitForTheirEnd) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // A short frame has no number of its own and shows up as 0.
    std::vector<std::uint32_t> takenNumbers;  // frame numbers buffered, in order
    bool unsubscribed;
    bool deferred;
  };
  // A total of 0 means an unsplit shot, taken whatever its number is. Otherwise a node outside a
  // shot skips frames until number 0 comes. A mark inside a shot waits for frame total - 1, or for
  // a frame of another shot, which is itself not taken. In the case that starts with kShort, the
  // first 0 is the short frame and the second is frame 0 of shot 2.
  const Case cases[] = {
      {"a new node waits for frame 0",
       {frame(1, 5, 2), frame(1, 5, 3), frame(1, 5, 4), frame(2, 5, 0), frame(2, 5, 1)},
       {0, 1},
       false,
       false},
      {"unsplit shots are taken at once", {frame(1, 0, 7), frame(2, 0, 9)}, {7, 9}, false, false},
      {"after a frame without header, wait for a shot start",
       {kShort, frame(1, 5, 3), frame(1, 5, 4), frame(2, 5, 0)},
       {0, 0},
       false,
       false},
      {"mark after frame 1 of 4 waits for frame 3",
       {frame(1, 4, 0), frame(1, 4, 1), kMark, frame(1, 4, 2), frame(1, 4, 3), frame(2, 4, 0)},
       {0, 1, 2, 3},
       true,
       false},
      {"mark ends at the next shot", {frame(1, 4, 0), frame(1, 4, 1), kMark, frame(2, 4, 0)}, {0, 1}, true, false},
      {"mark after the last frame is at once",
       {frame(1, 2, 0), frame(1, 2, 1), kMark, frame(2, 2, 0)},
       {0, 1},
       true,
       false},
      {"unsplit shot: mark ends at the next unsplit frame", {frame(1, 0, 0), kMark, frame(1, 0, 0)}, {0}, true, false},
      {"clearing a deferred mark keeps the shot going",
       {frame(1, 4, 0), kMark, kClear, frame(1, 4, 1), frame(1, 4, 2), frame(1, 4, 3), frame(2, 4, 0)},
       {0, 1, 2, 3, 0},
       false,
       false},
      {"clearing an effective mark resumes",
       {frame(1, 1, 0), kMark, frame(2, 1, 0), kClear, frame(3, 1, 0)},
       {0, 0},
       false,
       false},
      {"still deferred mid-shot", {frame(1, 4, 0), kMark, frame(1, 4, 1)}, {0, 1}, false, true},
      {"gate drops frames up to its stamp",
       {arm(100), frame(1, 0, 0, 90), frame(1, 0, 1, 100), frame(1, 0, 2, 101)},
       {2},
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceState device;
    Node<ScopeDeviceAll> node("/DEV1/SCOPES/0/WAVE", 1, 76);
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::frame: {
          const Bytes bytes = test::scopeFrame(step.sequence, step.total, step.number, step.stamp, 16);
          // The full size is expected back for skipped frames too: they are consumed without being
          // buffered.
          EXPECT_EQ(device.append(node, bytes), bytes.size());
          break;
        }
        // 52 bytes are too few for a header, yet the frame is buffered. The node then no longer
        // knows where it is in a shot and waits for the next start.
        case Step::shortFrame: EXPECT_EQ(device.append(node, Bytes(52, 9)), 52u); break;
        case Step::mark: node.markUnsubscribed(); break;
        case Step::clearMark: node.clearUnsubscribed(); break;
        case Step::arm: device.gates.armAll(step.stamp); break;
      }
    }
    std::vector<std::uint32_t> taken;
    for (const ScopeDeviceAll& f : node.samples()) taken.push_back(f.header_i.frameNumber_i);
    EXPECT_EQ(taken, c.takenNumbers);
    EXPECT_EQ(node.isUnsubscribed(), c.unsubscribed);
    // Deferred and unsubscribed exclude each other in the cases: a mark is pending until the shot
    // ends, then takes effect.
    EXPECT_EQ(node.removalDeferred(), c.deferred);
  }
}

TEST(NodeScope, FramesKeepTheirBytesAndTheModelsFormat) {
  DeviceState device;
  Node<ScopeDeviceAll> node("/DEV1/SCOPES/0/WAVE", 1, 76);
  // The total of 0 makes this an unsplit shot, so a new node takes it without waiting for a start.
  const Bytes bytes = test::scopeFrame(0x123456, 0, 0, 0xABCDEF, 100);
  device.append(node, bytes);
  ASSERT_EQ(node.samples().size(), 1u);
  const ScopeDeviceAll& f = node.samples()[0];
  EXPECT_EQ(f.length_i, bytes.size());
  // data_i is compared over the frame's own bytes only; length_i says how many of them count.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), f.data_i.begin()));
  EXPECT_EQ(f.frameType_i, SCOPE_FRAME_12BIT_EXTENDED);
  EXPECT_EQ(f.clockBase_i, 6e7);
  EXPECT_EQ(f.header_i.sequence_i, 0x123456u);
  EXPECT_EQ(node.current().header_i.timeStamp_i, 0xABCDEFu);
  EXPECT_TRUE(node.hasValue());
  EXPECT_TRUE(std::isnan(node.value()));
  EXPECT_EQ(node.sampleWords(), 0u);

  // A record beyond a frame's size is refused without copying.
  EXPECT_THROW(device.append(node, Bytes(9004, 0)), VQIOInternalException);
  EXPECT_EQ(node.samples().size(), 1u);
  // Scope nodes have no scalar value, so setting one is refused, and so is changing the stamp
  // afterwards.
  EXPECT_THROW(node.set(1.0, 0), VQInternalException);
  EXPECT_THROW(node.updateTimeStamp(1), VQInternalException);
  std::vector<std::uint8_t> out;
  node.serializeAll(out, device.global);
  node.serializeCurrent(out, device.global);
  EXPECT_TRUE(out.empty());
}

// A client body: the run of frames of one shot.
struct ScopeBody {
  std::uint32_t count = 0;
  std::uint16_t frameType = 0;
  double clockBase = 0;
  std::uint16_t length = 0;
  std::vector<std::uint8_t> data;
};

ScopeBody readScopeBody(const std::vector<std::uint8_t>& body) {
  nodetest::BodyReader in(body);
  const nodetest::BodyHead head = nodetest::readHead(in);
  EXPECT_EQ(head.valueType, 35);
  ScopeBody out;
  out.count = head.count;
  out.frameType = in.u16();
  out.clockBase = in.f64();
  out.length = in.u16();
  const std::string data = in.text(in.remaining());
  out.data.assign(data.begin(), data.end());
  // The body has no length per frame, so the frames of a run must all be the same size.
  EXPECT_EQ(out.data.size(), std::size_t{out.count} * out.length);
  return out;
}

TEST(NodeScope, ClientBodiesCarryRunsOfOneShot) {
  DeviceState device;
  Node<ScopeDeviceAll> node("/DEV1/SCOPES/0/WAVE", 1, 76);
  std::vector<Bytes> sent;
  auto feed = [&](std::uint32_t sequence, std::uint32_t total, std::uint32_t number, std::size_t samples) {
    // The stamp encodes shot and frame: shot 1, frame 2 gives 102. The bytes are kept for
    // comparison with the body.
    sent.push_back(test::scopeFrame(sequence, total, number, 100 * sequence + number, samples));
    device.append(node, sent.back());
  };
  feed(1, 3, 0, 40);
  feed(1, 3, 1, 40);
  feed(1, 3, 2, 40);  // a shot across three frames
  feed(2, 3, 0, 40);
  feed(2, 3, 1, 40);  // the next one, not complete yet

  // The empty get reply must also leave the samples unsent, since the next visit still returns the
  // whole first shot.
  EXPECT_TRUE(nodetest::visitNode(node, 65536, true).body.empty());  // no get reply for scope nodes
  // Five frames are waiting, but the body ends with shot 1, because a run does not cross into the
  // next shot.
  const nodetest::Visit first = nodetest::visitNode(node);
  const ScopeBody shot = readScopeBody(first.body);
  EXPECT_EQ(shot.count, 3u);
  EXPECT_EQ(shot.frameType, 5);
  EXPECT_EQ(shot.clockBase, 6e7);
  EXPECT_EQ(shot.length, sent[0].size());
  Bytes expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), sent[i].begin(), sent[i].end());
  EXPECT_EQ(shot.data, expected);
  EXPECT_EQ(first.lastTimestamp, 102u);

  // A shot is sent as far as it has arrived.
  const ScopeBody partial = readScopeBody(nodetest::visitNode(node).body);
  EXPECT_EQ(partial.count, 2u);
  EXPECT_TRUE(node.allSent());
  feed(2, 3, 2, 40);
  // The two earlier frames of shot 2 are already sent, so the late one travels alone in a further
  // body.
  EXPECT_EQ(readScopeBody(nodetest::visitNode(node).body).count, 1u);

  // The body limit splits a run; a frame larger than the limit still goes.
  feed(3, 3, 0, 40);
  feed(3, 3, 1, 40);
  // Room for exactly one frame: 8 bytes and the path for the head, 12 for type, clock base and
  // length (2 + 8 + 2), then the frame.
  const std::uint64_t oneFrame = 8 + node.path().size() + 12 + sent.back().size();
  EXPECT_EQ(readScopeBody(nodetest::visitNode(node, oneFrame).body).count, 1u);
  // A limit of 10 is smaller than the frame itself. Sending it regardless keeps the node from
  // being stuck on it.
  EXPECT_EQ(readScopeBody(nodetest::visitNode(node, 10).body).count, 1u);
  EXPECT_TRUE(nodetest::visitNode(node).body.empty());
}

TEST(NodeScope, BacklogIsDroppedAtAShotBoundary) {
  DeviceState device;
  test::LogRecorder logs;
  Node<ScopeDeviceAll> node("/DEV1/SCOPES/0/WAVE", 1, 76);
  // 60 one-frame shots of 1052 bytes against a 1024-byte limit: a backlog of
  // far more than 50 bodies.
  for (std::uint32_t shot = 0; shot < 60; ++shot) device.append(node, test::scopeFrame(shot, 1, 0, shot, 1000));
  const ScopeBody body = readScopeBody(nodetest::visitNode(node, 1024).body);
  EXPECT_EQ(body.count, 1u);
  // One body was returned, yet nothing is left to send: the other 59 shots were dropped in the
  // same visit, with a single warning.
  EXPECT_TRUE(node.allSent());
  EXPECT_EQ(
      logs.startingWith(logging::warning, "Too many scope frames per poll, dropping. Reduce scope data rate.").size(),
      1u);
}

}  // namespace
}  // namespace norvex
