// Any bytes as a stream of WebSocket frames, in one read and cut at a point
// the input chooses: the same frames come out, none above the limit.
#include "ws_frame.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace http::server;

namespace {
std::vector<std::vector<std::uint8_t>> frames_of(const std::uint8_t* data, std::size_t size, std::size_t cut) {
  std::vector<std::vector<std::uint8_t>> frames;
  std::uint32_t state = 0;
  ws_frame frame;
  auto take = [&frames](ws_frame& f) {
    if (f.payload.size() > ws_frame_parser::max_payload) std::abort();
    frames.push_back(f.payload);
    return true;
  };
  if (ws_decode(state, frame, data, cut, take) != ws_decode_result::need_more) return frames;
  ws_decode(state, frame, data + cut, size - cut, take);
  return frames;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t cut = data[0] % size;
  if (frames_of(data + 1, size - 1, 0) != frames_of(data + 1, size - 1, cut > size - 1 ? size - 1 : cut)) std::abort();
  return 0;
}
