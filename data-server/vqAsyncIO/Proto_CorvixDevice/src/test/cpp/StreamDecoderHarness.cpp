/*
 * Runs a byte stream through a fresh engine, cut into buffers as a plan dictates, and copies out
 * the records, statistics and failure text. Each buffer stays in a queue until the engine has
 * emptied it, because records point into its bytes. On top of this, one check decodes the same
 * input with three different cuts and reports the first disagreement. The stream builder supplies
 * input, including packages whose header length does not match their payload.
 */
#include "StreamDecoderHarness.hpp"

#include "HostPackageQMB.hpp"
#include "LittleEndian.hpp"
#include "VQException.hpp"

#include <algorithm>
#include <deque>
#include <memory>
#include <sstream>

namespace norvex {
namespace test {

namespace {

// A read buffer of exactly the bytes received, so that a record pointing
// past them trips the address sanitizer.
class ExactBuffer {
public:
  ExactBuffer(const std::uint8_t* bytes, std::size_t size) : storage_i(bytes, bytes + size), blockSize_i(size) {}
  std::uint8_t* data() { return storage_i.data(); }
  std::size_t blockSize() const { return blockSize_i; }
  std::size_t position() const { return position_i; }
  void setPosition(std::size_t position) { position_i = position; }
  // Nothing else sets the size to 0, which is how decodeStream recognises a released buffer. The
  // storage is left alone, so records pointing into it stay readable until the buffer itself is
  // destroyed.
  void rewind() {
    blockSize_i = 0;
    position_i = 0;
  }

private:
  std::vector<std::uint8_t> storage_i;
  std::size_t blockSize_i;
  std::size_t position_i = 0;
};

// Copies the payload bytes, since a record holds only a pointer into a read buffer. It must run
// before the buffers of the poll are freed.
void consume(std::vector<Seq_t>& out, DecodeResult& result) {
  for (const Seq_t& r : out) {
    DecodedRecord d;
    d.address = r.address_i;
    d.id = r.id_i;
    d.flags = r.flags_i;
    d.count = r.packageCount_i;
    d.timeStamp = r.timeStamp_i;
    d.data.assign(r.data_i, r.data_i + r.length_i);
    result.records.push_back(std::move(d));
  }
  out.clear();
}

std::string describe(const DecodeResult& r) {
  std::ostringstream s;
  s << r.records.size() << " records, tcp " << r.tcp.bytesReceived << "/" << r.tcp.packetsReceived << "/"
    << r.tcp.packetsLost << ", udp " << r.udp.bytesReceived << "/" << r.udp.packetsReceived << "/" << r.udp.packetsLost
    << ", failure '" << r.failure << "'";
  return s.str();
}

// The failure text counts too: two cuts that fail with different messages are not the same.
bool same(const DecodeResult& a, const DecodeResult& b) {
  auto sameStats = [](const IOStatistics& x, const IOStatistics& y) {
    return x.bytesReceived == y.bytesReceived && x.packetsReceived == y.packetsReceived &&
           x.packetsLost == y.packetsLost;
  };
  return a.records == b.records && sameStats(a.tcp, b.tcp) && sameStats(a.udp, b.udp) && a.failure == b.failure;
}

}  // namespace

// The poll limit ends the loop even if the engine never releases a buffer: a stream of 100 bytes
// gets at most 416 polls. An empty stream leaves the loop in the first poll, with no records and
// no failure.
DecodeResult decodeStream(const std::vector<std::uint8_t>& stream, const ChunkPlan& plan, std::size_t buffersPerPoll) {
  StateEngineRD_QMB engine;
  DecodeResult result;
  std::vector<Seq_t> out;
  std::deque<std::unique_ptr<ExactBuffer>> pending;  // filled, not yet consumed, in arrival order
  std::size_t offset = 0;
  std::size_t index = 0;
  try {
    // Every poll: receive up to buffersPerPoll buffers, hand them over in
    // order until the engine stops early, consume the records, then free
    // the buffers the engine released.
    for (std::size_t polls = 0; polls < 4 * stream.size() + 16; ++polls) {
      while (pending.size() < buffersPerPoll && offset < stream.size()) {
        // A planned size of 0 is raised to 1 so that every buffer makes progress, and the last one
        // is cut to what is left: a plan of 64 with 10 bytes to go gives 10.
        const std::size_t n = std::min(std::max<std::size_t>(plan(index++), 1), stream.size() - offset);
        pending.push_back(std::make_unique<ExactBuffer>(stream.data() + offset, n));
        offset += n;
      }
      if (pending.empty()) break;
      std::size_t released = 0;
      for (auto& buffer : pending) {
        engine.process(*buffer, out, 0);
        // A buffer that still has a size was not finished. It stays at the front of the queue and
        // is offered again in the next poll, before the later ones, so the byte order holds.
        if (buffer->blockSize() != 0) break;
        ++released;
      }
      consume(out, result);
      pending.erase(pending.begin(), pending.begin() + long(released));
    }
  } catch (const VQException& e) {
    // Records decoded before the exception still count. Their buffers are alive here because the
    // queue is declared outside the try block.
    consume(out, result);
    result.failure = e.what();
  }
  result.tcp = engine.getStatistics(IO_PROTO_TCP);
  result.udp = engine.getStatistics(IO_PROTO_UDP);
  return result;
}

DecodeResult decodeInChunksOf(const std::vector<std::uint8_t>& stream, std::size_t chunk) {
  return decodeStream(stream, [chunk](std::size_t) { return chunk; });
}

// The third cut takes sizes from 1 to 64: an input byte of 130 gives 1 + 130 % 64 = 3.
std::string checkDecoderOnInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> stream(data, data + size);
  const DecodeResult whole = decodeInChunksOf(stream, std::max<std::size_t>(size, 1));
  const DecodeResult single = decodeInChunksOf(stream, 1);
  if (!same(whole, single)) return "whole: " + describe(whole) + "; 1-byte buffers: " + describe(single);
  // Cut sizes taken from the input itself, so the fuzzer steers them too.
  const DecodeResult cut = decodeStream(stream,
                                        [&](std::size_t i) { return size ? 1 + data[(i * 7) % size] % 64 : 1; });
  if (!same(whole, cut)) return "whole: " + describe(whole) + "; cut buffers: " + describe(cut);
  return "";
}

// The payload is built first because the header needs its length in 4-byte words. An override
// changes only that header field; the payload bytes are appended in full either way, and 0 is a
// valid override.
StreamBuilder& StreamBuilder::package(std::uint16_t count, std::uint64_t timeStamp, const std::vector<Block>& blocks,
                                      std::uint32_t flags, long lengthOverride, std::uint16_t orthogonalCount) {
  std::vector<std::uint8_t> payload;
  for (const Block& b : blocks) {
    BlockHeaderQMB(b.id, b.flags, std::uint32_t(b.data.size() / 4), b.address).encode(payload);
    payload.insert(payload.end(), b.data.begin(), b.data.end());
  }
  PackageHeaderQMB header;
  const std::uint32_t lengthWords = lengthOverride >= 0 ? std::uint32_t(lengthOverride)
                                                        : std::uint32_t(payload.size() / 4);
  // The length fills the low 24 bits and the flags the top 8: length 4 with flags 3 gives
  // 0x03000004.
  header.firstWord_i = (lengthWords & 0xFFFFFF) | (flags << 24);
  header.timeStamp_i = timeStamp;
  header.count_i = count;
  header.orthogonalCount_i = orthogonalCount;
  qmb::appendPackagePrefix(bytes_i, header);
  bytes_i.insert(bytes_i.end(), payload.begin(), payload.end());
  return *this;
}

StreamBuilder& StreamBuilder::raw(const std::vector<std::uint8_t>& bytes) {
  bytes_i.insert(bytes_i.end(), bytes.begin(), bytes.end());
  return *this;
}

std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> values) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : values) le::putU32(out, v);
  return out;
}

}  // namespace test
}  // namespace norvex
