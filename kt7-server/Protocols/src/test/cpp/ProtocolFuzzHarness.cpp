/*
 * Runs one byte stream through a protocol input function twice, first as a single read and then in
 * pieces, and compares the replies and queued requests. The cut positions come from the head of
 * the input, which is stripped before either run. Both runs share one fixture but get a session
 * and interface of their own, so no half-read message passes from one to the other. The ASCII and
 * binary checks differ just in the interface type and the function called.
 */
#include "ProtocolFuzzHarness.hpp"

#include "AsciiInterface.hpp"
#include "BinaryInterface.hpp"
#include "KT7FakeSession.hpp"
#include "ProtocolTestSupport.hpp"

#include <algorithm>
#include <vector>

namespace norvex {
namespace test {
namespace {

struct Outcome {
  std::string replies;
  std::vector<std::vector<std::uint8_t>> requests;
  bool operator==(const Outcome& o) const { return replies == o.replies && requests == o.requests; }
};

std::vector<std::size_t> cutPoints(const std::uint8_t*& data, std::size_t& size) {
  std::vector<std::size_t> cuts;
  if (size == 0) return cuts;
  const std::size_t count = data[0] % 4;
  // An input too short for its own cut table is emptied, which makes check pass it over.
  if (size < 1 + 2 * count) {
    size = 0;
    return cuts;
  }
  const std::uint8_t* positions = data + 1;
  data += 1 + 2 * count;
  size -= 1 + 2 * count;
  for (std::size_t i = 0; i < count; ++i) {
    // Little-endian, then wrapped into the stream: bytes 05 01 are 261, which in a 100-byte stream
    // cuts at 61.
    const std::size_t at = static_cast<std::size_t>(positions[2 * i] | (positions[2 * i + 1] << 8));
    if (size > 0) cuts.push_back(at % size);
  }
  std::sort(cuts.begin(), cuts.end());
  // The end is the last cut, so the final piece is delivered too.
  cuts.push_back(size);
  return cuts;
}

template <class Iface, class Input>
Outcome run(ProtocolFixture& fixture, const std::uint8_t* data, const std::vector<std::size_t>& cuts, Input input) {
  KT7FakeSession session;
  Iface iface(&session);
  std::size_t from = 0;
  for (const std::size_t to : cuts) {
    // Equal cuts, or a cut at 0, would give empty reads; they are skipped.
    if (to > from) {
      // A copy of exactly the piece, so a read past it is caught.
      const std::vector<std::uint8_t> piece(data + from, data + to);
      input(piece.data(), static_cast<int>(piece.size()), iface);
    }
    from = std::max(from, to);
  }
  return Outcome{session.take(), fixture.tree.takeRequests()};
}

template <class Iface, class Input>
std::string check(const std::uint8_t* data, std::size_t size, Input input) {
  // Must come first: it moves data and size past the cut table.
  const std::vector<std::size_t> cuts = cutPoints(data, size);
  if (size == 0 || size >= kAsciiLineLimit) return "";
  ProtocolFixture fixture;
  const Outcome whole = run<Iface>(fixture, data, {size}, input);
  const Outcome pieces = run<Iface>(fixture, data, cuts, input);
  if (whole.replies != pieces.replies) return "replies differ when cut";
  if (whole.requests != pieces.requests) return "requests differ when cut";
  return "";
}

}  // namespace

std::string checkAsciiOnInput(const std::uint8_t* data, std::size_t size) {
  return check<IFaceDataAscii>(
      data, size, [](const std::uint8_t* d, int n, IFaceDataAscii& iface) { return InputAsciiMessage(d, n, iface); });
}

std::string checkBinaryOnInput(const std::uint8_t* data, std::size_t size) {
  return check<IFaceDataBinary>(
      data, size, [](const std::uint8_t* d, int n, IFaceDataBinary& iface) { return InputBinaryMessage(d, n, iface); });
}

}  // namespace test
}  // namespace norvex
