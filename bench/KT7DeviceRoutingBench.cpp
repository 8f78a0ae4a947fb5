// Register messages per second through the older server's device layer: a
// recorded read stream of 20 streamed endpoints (40-byte records, one
// FeatureMap row of 20 repetitions) decoded by StateEngineRD_USB and routed
// by DeviceStateDataHandler to the endpoints, whose handlers commit a 64-byte
// sample each into their buffered FIFO; beside StateEngineRD_USB decoding the
// same bytes alone, in the same run, with the ratio. Also the heap a device
// takes once its state exists (transport, FIFOs, routing slots, tree).

#include "DeviceEncFX2.hpp"
#include "DeviceList_KT7USB.hpp"
#include "ExceptionCarrier.hpp"
#include "SimKT7USBDevice.hpp"
#include "SimLibUSB.hpp"
#include "StateEngineRD_USB.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace norvex;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kEndpoints = 20;
constexpr std::uint32_t kRecord = 40;
constexpr std::uint32_t kStride = 64;
constexpr std::uint32_t kBase = 0x07000000;
// A whole turn of the 16-bit package counter, so the stream repeats seamlessly.
constexpr std::uint32_t kMessages = 65536;
constexpr auto kRunTime = std::chrono::milliseconds(1500);

VQ_STATUS commitSample(vqDevice*, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  std::memcpy(node->value.get(), data, length);
  FifoWriter writer(node->fifo, 64);
  if (!writer.valid()) return VQ_OVERFLOW;
  writer.commit(node->value.get(), 64);
  return VQ_SUCCESS;
}

const NodeDef kStreamNode{"SAMPLE", 1, 9999, [](TreeNode& n) { n.setProperty("stream", "demodsample"); }};

// The fixed allocations of one device: state record with its routing slots
// and FeatureMap rows, the WR and RD FIFOs (data and block tables), the
// command FIFO and the read buffer.
std::size_t accountedBytes() {
  const std::size_t blockEntry = 16;
  return sizeof(DeviceState) + kRoutingSlots * sizeof(RoutingSlot) + FeatureMap::kCapacity * sizeof(Feature) + 8388608 +
         524288 * blockEntry + 1048576 + 65536 * blockEntry + 131072 + 128 * blockEntry +
         impl::DeviceEncFX2Impl::kReadBufferSize;
}

struct Device {
  std::shared_ptr<test::SimLibUSB> sim = std::make_shared<test::SimLibUSB>();
  std::shared_ptr<test::SimKT7USBDevice> instrument = std::make_shared<test::SimKT7USBDevice>();
  exception::ExceptionCarrier carrier;
  std::shared_ptr<DeviceList_KT7USB> list;
  std::shared_ptr<DeviceEncFX2> thread;
  std::size_t heapBytes = 0;

  Device() {
    test::SimUSBIdentity identity;
    identity.productId = 2;
    sim->plug(identity, instrument);
    list = std::make_shared<DeviceList_KT7USB>(sim);
    list->update();
    const auto id = list->getDeviceId(list->getDeviceUIDs()[0]);
    // Large blocks are mapped apart from the heap arena: both count.
    auto heap = [] {
      const struct mallinfo2 info = mallinfo2();
      return info.uordblks + info.hblkhd;
    };
    const std::size_t before = heap();
    thread = std::make_shared<DeviceEncFX2>(carrier, id);
    vqDevice& dev = thread->device();
    dev.serial_i = 7777;
    DeviceStateInit(&dev);
    heapBytes = heap() - before;
    // A sanitizer's allocator keeps no such count: then the fixed parts are added up.
    if (heapBytes == 0) heapBytes = accountedBytes();
    Feature* row = nullptr;
    FeatureMapInsert(dev.DevState->featureMap, kBase, kEndpoints, kStride, 0, "STREAM  ", &row);
    DispatcherTreeLock lock(dev.DevState->tree);
    DeviceStateNodeGroup group;
    for (std::uint32_t i = 0; i < kEndpoints; ++i) {
      EPNodePtr node = DeviceStateCreateEP(&dev, &group, lock.root(), kStreamNode, 64, kRecord, row, std::int32_t(i), 0,
                                           -1);
      node->ReceivedDataFunc = &commitSample;
      DeviceStateConnectEPBuffer(&dev, node, 3);
      fifos.push_back(node->fifo);
    }
  }
  ~Device() {
    thread.reset();
    list.reset();
  }
  void drain() {
    for (const auto& fifo : fifos) fifo->clear();
  }
  std::vector<std::shared_ptr<BufferFifoBase>> fifos;
};

std::vector<std::uint8_t> recordedStream() {
  std::vector<std::uint8_t> stream;
  std::vector<std::uint8_t> payload(kRecord);
  for (std::uint32_t m = 0; m < kMessages; ++m) {
    const std::uint32_t endpoint = m % kEndpoints;
    for (std::uint32_t i = 0; i < kRecord; ++i) payload[i] = std::uint8_t(m + i);
    const auto package = test::SimKT7USBDevice::encodePackage(kRecord, kBase + endpoint * kStride, payload,
                                                              std::uint16_t(m));
    stream.insert(stream.end(), package.begin(), package.end());
  }
  return stream;
}

// Messages per second: decoded only, or decoded and routed.
double run(Device& device, const std::vector<std::uint8_t>& stream, bool route) {
  StateEngineRD_USB engine;
  StateEngineRD_USB::ReadBuffer block(device.sim);
  block.updateMaxSize(stream.size());
  std::vector<std::uint8_t> payload(8192);
  vqDevice& dev = device.thread->device();
  std::uint64_t messages = 0;
  const auto start = Clock::now();
  while (Clock::now() - start < kRunTime) {
    block.setSize(stream.size());
    std::memcpy(block.data(), stream.data(), stream.size());
    while (block.blockSize() != 0) {
      const std::uint64_t before = engine.packages();
      engine.process(block, payload.data(), std::uint32_t(payload.size()), 0);
      if (engine.packages() == before) continue;
      ++messages;
      if (route) DeviceStateDataHandler(&dev, engine.address(), engine.lengthWord() & ~3u, payload.data());
    }
    device.drain();
  }
  return double(messages) / std::chrono::duration<double>(Clock::now() - start).count();
}

void KT7DeviceRoutingBench(benchmark::State& state) {
  Device device;
  const std::vector<std::uint8_t> stream = recordedStream();
  double routed = 0.0;
  double decoded = 0.0;
  for (auto _ : state) {
    routed = run(device, stream, true);
    decoded = run(device, stream, false);
  }
  state.counters["routed_msgs_per_s"] = routed;
  state.counters["decode_only_msgs_per_s"] = decoded;
  state.counters["ratio"] = decoded > 0 ? routed / decoded : 0.0;
  state.counters["device_heap_MiB"] = double(device.heapBytes) / (1024.0 * 1024.0);
}

BENCHMARK(KT7DeviceRoutingBench)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
