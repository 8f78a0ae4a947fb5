/*
 * Describes a stub device as a table of nodes and supplies matching settings for the fake
 * transport behind it. One walk over the table feeds both the path map and the node map, so the
 * two agree on addresses and order. The walk adds the path prefix and inserts one sample node per
 * demodulator, whose number comes from the model. Background tasks are collected beforehand by the
 * test and handed over when the task list is created.
 */
#include "StubDeviceModel.hpp"

#include "DeviceRow.hpp"
#include "FakeDeviceTransport.hpp"
#include "LittleEndian.hpp"
#include "ServerRowAddresses.hpp"

#include <cmath>

namespace norvex {
namespace test {

namespace {

using namespace detail;

constexpr std::uint32_t kVirtual = 0x11;          // server side, no setting
constexpr std::uint32_t kVirtualReadOnly = 0x19;  // server side, read-only, no setting
constexpr std::uint32_t kStreamed = 0x0D;         // server side, no get-as-event, read-only
constexpr std::uint32_t kSampleRead = 0x4C;       // no get-as-event, read-only, waits for a sample

// One node of the table. The element is the path without the device prefix, which walkRows puts in
// front.
struct Row {
  const char* element;
  std::uint32_t address;
  NodeKind_enum kind;
  std::uint32_t flags;
};

// Position matters as well as content, since the rows are handed on in this order. The row at
// kPidValue0 also marks where the demodulator samples go in, so that address must appear exactly
// once: a second row with it would emit the samples twice, and without it there would be none.
const Row kRows[] = {
    {"/DEMODS/0/RATE", StubDeviceModel::kDemodRate, KIND_DOUBLE, 0},
    {"/DEMODS/0/ENABLE", StubDeviceModel::kDemodEnable, KIND_INT32, 0},
    {"/DEMODS/1/RATE", StubDeviceModel::kDemodRate1, KIND_DOUBLE, 0},
    {"/SIGOUTS/0/AMPLITUDE", StubDeviceModel::kAmplitude, KIND_DOUBLE, 0x02},
    {"/SIGOUTS/0/OFFSET", StubDeviceModel::kOffset, KIND_DOUBLE, 0x02},
    {"/SYSTEM/RESET", StubDeviceModel::kReset, KIND_INT32, 0x20},
    {"/STATUS/TIME", StubDeviceModel::kStatusTime, KIND_UINT32, 0x08},
    {"/AUXINS/0/SAMPLE", StubDeviceModel::kAuxSample, KIND_DOUBLE, kSampleRead},
    {"/PIDS/0/STREAM/VALUE", StubDeviceModel::kPidValue0, KIND_STREAM_PID_VALUE, kStreamed},
    {"/PIDS/0/STREAM/ERROR", StubDeviceModel::kPidValue0 + 4, KIND_STREAM_PID_ERROR, kStreamed},
    {"/PIDS/0/STREAM/SHIFT", StubDeviceModel::kPidValue0 + 8, KIND_STREAM_PID_SHIFT, kStreamed},
    {"/STATS/CMDSTREAM/BYTESRECEIVED", serverrow::kCmdBytesReceived, KIND_UINT64, kVirtual},
    {"/STATS/CMDSTREAM/PACKETSRECEIVED", serverrow::kCmdPacketsReceived, KIND_UINT64, kVirtual},
    {"/STATS/CMDSTREAM/PACKETSLOST", serverrow::kCmdPacketsLost, KIND_UINT64, kVirtual},
    {"/STATS/CMDSTREAM/BANDWIDTH", serverrow::kCmdBandwidth, KIND_FLOAT, kVirtual},
    {"/STATS/CMDSTREAM/PROCESSING", serverrow::kCmdProcessing, KIND_UINT32, kVirtual},
    {"/STATS/CMDSTREAM/PENDING", serverrow::kCmdPending, KIND_UINT32, kVirtual},
    {"/STATUS/FLAGS/PACKETLOSSTCP", serverrow::kPacketLossTcp, KIND_UINT32, kVirtual},
    {"/STATS/DATASTREAM/BYTESRECEIVED", serverrow::kDataBytesReceived, KIND_UINT64, kVirtual},
    {"/STATS/DATASTREAM/PACKETSRECEIVED", serverrow::kDataPacketsReceived, KIND_UINT64, kVirtual},
    {"/STATS/DATASTREAM/PACKETSLOST", serverrow::kDataPacketsLost, KIND_UINT64, kVirtual},
    {"/STATS/DATASTREAM/BANDWIDTH", serverrow::kDataBandwidth, KIND_FLOAT, kVirtual},
    {"/STATS/DATASTREAM/PROCESSING", serverrow::kDataProcessing, KIND_UINT32, kVirtual},
    {"/STATS/DATASTREAM/PENDING", serverrow::kDataPending, KIND_UINT32, kVirtual},
    {"/STATUS/FLAGS/PACKETLOSSUDP", serverrow::kPacketLossUdp, KIND_UINT32, kVirtual},
    {"/RAW/SCALING/DEMODS", StubDeviceModel::kScalingDemods, KIND_SCALING_DEMOD, 0x18},
    {"/RAW/SYSTEM/SLEEPSTEPPING", serverrow::kSleepStepping, KIND_UINT32, kVirtualReadOnly},
    {"/RAW/SYSTEM/SLEEPCOUNTER", serverrow::kSleepCounter, KIND_UINT32, kVirtualReadOnly},
    {"/RAW/SYSTEM/SLEEPSHIFT", serverrow::kSleepShift, KIND_UINT32, kVirtualReadOnly},
    {"/RAW/SYSTEM/AVGPROCESSING", serverrow::kAvgProcessing, KIND_FLOAT, kVirtualReadOnly},
    {"/RAW/SYSTEM/LOOPS", serverrow::kLoops, KIND_UINT32, kVirtualReadOnly},
    {"/RAW/CALIBRATION/GAIN", StubDeviceModel::kCalibrationGain, KIND_DOUBLE, 0},
    {"/TEST/STREAMRATE", FakeDeviceSettings::kRateRegister, KIND_DOUBLE, 0},
    {"/TEST/STREAMLAG", FakeDeviceSettings::kLagRegister, KIND_DOUBLE, 0},
    {"/TEST/SILENT", FakeDeviceSettings::kSilentRegister, KIND_INT32, 0},
};

// The rows in creation order; one demodulator sample node per demodulator of
// the description, after the settings.
void walkRows(const StubDeviceModel& model, const RowSink& sink) {
  const std::string prefix = model.pathPrefix();
  for (const Row& row : kRows) {
    if (row.address == StubDeviceModel::kPidValue0) {
      // With demodCount_i 2 this emits /DEMODS/0/SAMPLE at kDemodSample0 and /DEMODS/1/SAMPLE at
      // kDemodSample0 + 1, just ahead of the first PID row. A count of 0 adds nothing. Addresses
      // are consecutive, so the count must stay small enough not to run into another row's
      // address.
      for (std::uint32_t k = 0; k < model.demodCount_i; ++k) {
        sink({prefix + "/DEMODS/" + std::to_string(k) + "/SAMPLE", StubDeviceModel::kDemodSample0 + k,
              KIND_SINGLE_DEMOD, kStreamed, INITIAL_DEFAULT});
      }
    }
    sink({prefix + row.element, row.address, row.kind, row.flags, INITIAL_DEFAULT});
  }
}

}  // namespace

StubDeviceModel::StubDeviceModel(std::shared_ptr<DeviceID> device) : DeviceBase(std::move(device), 0, 0, 0) {}

// Frequencies are fractions of the clock base in units of 2^-48: a raw value of 2^47 stands for
// half the clock base.
double StubDeviceModel::getFrequencyScale() const { return getClockBase() * std::ldexp(1.0, -48); }

// A full turn is divided into 65536 steps, giving radians: a raw value of 16384 is a quarter turn,
// pi/2.
double StubDeviceModel::getPhaseScale() const { return 2.0 * M_PI / 65536.0; }

// Uses the same walk as subscribeNodes, so a row added to the table reaches both maps without
// further changes.
void StubDeviceModel::createTree(PathMap& paths) { walkRows(*this, pathMapSink(paths)); }

void StubDeviceModel::subscribeNodes(NodeMap& nodes) { walkRows(*this, nodeMapSink(nodes, *this)); }

// Appends to the list and leaves tasks already in it alone. The pointers are copied, so the model
// keeps its share of each task, and a second call would hand out the same task objects again.
// Tasks added after this call are not in the list it filled.
void StubDeviceModel::createBackgroundTasks(TaskList& tasks, SessionList&) {
  tasks.insert(tasks.end(), backgroundTasks_i.begin(), backgroundTasks_i.end());
}

// Builds transport settings from the same address constants as the node table, so the status,
// stream and scaling addresses served by the fake device are ones the model knows. Change an
// address through its constant, not here.
FakeDeviceSettings stubDeviceSettings() {
  FakeDeviceSettings settings;
  settings.statusAddress = StubDeviceModel::kStatusTime;
  settings.streamAddresses = {StubDeviceModel::kAuxSample, FakeDeviceSettings::kDemodStream,
                              FakeDeviceSettings::kPidStream};
  std::vector<std::uint8_t> ones;
  // Eight floats of four bytes each make a 32-byte register, written in little-endian order.
  for (int k = 0; k < 8; ++k) le::putU32(ones, 0x3F800000u);  // 1.0f
  // The bytes are stored under the address of the /RAW/SCALING/DEMODS row, so reading that node
  // yields a scale of one in each entry.
  settings.registers[StubDeviceModel::kScalingDemods] = ones;
  return settings;
}

// Takes a share in the task and holds it as long as the model keeps its list. No lock is taken, so
// add tasks before the model is in use by another thread.
void StubDeviceModel::addBackgroundTask(std::shared_ptr<DeviceBackgroundTask> task) {
  backgroundTasks_i.push_back(std::move(task));
}

}  // namespace test
}  // namespace norvex
