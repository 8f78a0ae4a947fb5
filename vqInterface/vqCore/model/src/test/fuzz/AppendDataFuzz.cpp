// libFuzzer target: any event head and data handed to appendData of every
// node kind ends in appended samples or a VQException, and nothing is read
// outside the event's data area.
#include "DAQNode.hpp"
#include "VQException.hpp"
#include "VQLoggerCore.hpp"
#include "vqAPI.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace norvex;

const std::uint32_t kValueTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 16, 32, 33, 35, 36, 38, 48, 50, 0, 99};

std::vector<vqNodePtr> everyKind() {
  return {std::make_shared<vqData<CoreDouble>>(true),     std::make_shared<vqData<CoreInteger>>(true),
          std::make_shared<vqData<vqDemodSample>>(true),  std::make_shared<vqData<vqAuxInSample>>(true),
          std::make_shared<vqData<vqDioSample>>(true),    std::make_shared<vqData<vqScopeWave>>(true),
          std::make_shared<vqData<vqPwaWave>>(true),      std::make_shared<vqData<vqTreeChanged>>(true),
          std::make_shared<vqData<CoreAsyncReply>>(true), std::make_shared<vqData<std::string>>(false),
          std::make_shared<vqData<std::uint64_t>>(false), std::make_shared<vqData<vqWaveProperty>>(true),
          std::make_shared<vqData<vqAnyCluster>>(true)};
}

}  // namespace

// Input: value-type selector (1 byte), flags (1 byte: fill holes, range in
// use, small count), count (4 bytes), then the first bytes of the data area.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    logging::detail::setLoggingOn(false);
    return true;
  }();
  (void)quiet;
  static std::unique_ptr<VQEvent, void (*)(VQEvent*)> event(vqAPIAllocateEventEx(), &vqAPIDeallocateEventEx);
  if (size < 6) return 0;
  event->valueType = kValueTypes[data[0] % (sizeof kValueTypes / sizeof kValueTypes[0])];
  const bool fill = (data[1] & 1) != 0;
  const bool range = (data[1] & 2) != 0;
  std::memcpy(&event->count, data + 2, 4);
  // Mostly counts that fit, so the runs stay quick; any count now and then.
  if ((data[1] & 4) == 0) event->count %= 300;
  std::strcpy(event->path, "/dev0/fuzz");
  const std::size_t bytes = std::min<std::size_t>(size - 6, VQ_EVENT_DATA_SIZE);
  std::memset(event->value.untyped, 0, 4096);
  std::memcpy(event->value.untyped, data + 6, bytes);
  for (const vqNodePtr& node : everyKind()) {
    node->resize(1);
    node->fillHoles(fill);
    node->throwIfSampleLoss(true);
    if (range) {
      if (auto demod = std::dynamic_pointer_cast<vqData<vqDemodSample>>(node)) demod->latestChunk().minMax.value(3);
      if (auto scope = std::dynamic_pointer_cast<vqData<vqScopeWave>>(node)) scope->latestChunk().minMax.value(1);
    }
    for (int round = 0; round < 2; ++round) {
      try {
        node->appendData(*event);
      } catch (const VQException&) {
      }
    }
  }
  return 0;
}
