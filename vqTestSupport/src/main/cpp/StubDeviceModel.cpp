#include "StubDeviceModel.hpp"

#include "DeviceRow.hpp"
#include "FakeDeviceTransport.hpp"
#include "LittleEndian.hpp"

#include <cmath>

namespace norvex {
namespace test {

namespace {

using namespace detail;

constexpr std::uint32_t kVirtual = 0x11;          // server side, no setting
constexpr std::uint32_t kVirtualReadOnly = 0x19;  // server side, read-only, no setting
constexpr std::uint32_t kStreamed = 0x0D;         // server side, no get-as-event, read-only
constexpr std::uint32_t kSampleRead = 0x4C;       // no get-as-event, read-only, waits for a sample

struct Row {
  const char* element;
  std::uint32_t address;
  NodeKind_enum kind;
  std::uint32_t flags;
};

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
    {"/STATS/CMDSTREAM/BYTESRECEIVED", 0xF0002100, KIND_UINT64, kVirtual},
    {"/STATS/CMDSTREAM/PACKETSRECEIVED", 0xF0002110, KIND_UINT64, kVirtual},
    {"/STATS/CMDSTREAM/PACKETSLOST", 0xF0002118, KIND_UINT64, kVirtual},
    {"/STATS/CMDSTREAM/BANDWIDTH", 0xF0002120, KIND_FLOAT, kVirtual},
    {"/STATS/CMDSTREAM/PROCESSING", 0xF0002128, KIND_UINT32, kVirtual},
    {"/STATS/CMDSTREAM/PENDING", 0xF0002130, KIND_UINT32, kVirtual},
    {"/STATUS/FLAGS/PACKETLOSSTCP", 0xF0004100, KIND_UINT32, kVirtual},
    {"/STATS/DATASTREAM/BYTESRECEIVED", 0xF0002200, KIND_UINT64, kVirtual},
    {"/STATS/DATASTREAM/PACKETSRECEIVED", 0xF0002210, KIND_UINT64, kVirtual},
    {"/STATS/DATASTREAM/PACKETSLOST", 0xF0002218, KIND_UINT64, kVirtual},
    {"/STATS/DATASTREAM/BANDWIDTH", 0xF0002220, KIND_FLOAT, kVirtual},
    {"/STATS/DATASTREAM/PROCESSING", 0xF0002228, KIND_UINT32, kVirtual},
    {"/STATS/DATASTREAM/PENDING", 0xF0002230, KIND_UINT32, kVirtual},
    {"/STATUS/FLAGS/PACKETLOSSUDP", 0xF0004200, KIND_UINT32, kVirtual},
    {"/RAW/SCALING/DEMODS", StubDeviceModel::kScalingDemods, KIND_SCALING_DEMOD, 0x18},
    {"/RAW/SYSTEM/SLEEPSTEPPING", 0xF0007000, KIND_UINT32, kVirtualReadOnly},
    {"/RAW/SYSTEM/SLEEPCOUNTER", 0xF0007004, KIND_UINT32, kVirtualReadOnly},
    {"/RAW/SYSTEM/SLEEPSHIFT", 0xF0007008, KIND_UINT32, kVirtualReadOnly},
    {"/RAW/SYSTEM/AVGPROCESSING", 0xF000700C, KIND_FLOAT, kVirtualReadOnly},
    {"/RAW/SYSTEM/LOOPS", 0xF0007010, KIND_UINT32, kVirtualReadOnly},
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

double StubDeviceModel::getFrequencyScale() const { return getClockBase() * std::ldexp(1.0, -48); }

double StubDeviceModel::getPhaseScale() const { return 2.0 * M_PI / 65536.0; }

void StubDeviceModel::createTree(PathMap& paths) { walkRows(*this, pathMapSink(paths)); }

void StubDeviceModel::subscribeNodes(NodeMap& nodes) { walkRows(*this, nodeMapSink(nodes, *this)); }

void StubDeviceModel::createBackgroundTasks(TaskList& tasks, SessionList&) {
  tasks.insert(tasks.end(), backgroundTasks_i.begin(), backgroundTasks_i.end());
}

FakeDeviceSettings stubDeviceSettings() {
  FakeDeviceSettings settings;
  settings.statusAddress = StubDeviceModel::kStatusTime;
  settings.streamAddresses = {StubDeviceModel::kAuxSample, FakeDeviceSettings::kDemodStream,
                              FakeDeviceSettings::kPidStream};
  std::vector<std::uint8_t> ones;
  for (int k = 0; k < 8; ++k) le::putU32(ones, 0x3F800000u);  // 1.0f
  settings.registers[StubDeviceModel::kScalingDemods] = ones;
  return settings;
}

void StubDeviceModel::addBackgroundTask(std::shared_ptr<DeviceBackgroundTask> task) {
  backgroundTasks_i.push_back(std::move(task));
}

}  // namespace test
}  // namespace norvex
