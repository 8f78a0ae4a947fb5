// The handlers one template serves under many nodes go by the names their
// group gives each node: every endpoint of a built instrument carries them,
// and a handler that fails is named in the error lines, for a client's read
// or write as for register data from the instrument.

#include "KT7DeviceFixture.hpp"
#include "KT7UnitGroups.hpp"
#include "LogRecorder.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norvex {
namespace test {
namespace {

// Builds a simulated instrument with one or more units of several groups and checks the handler
// names stored on its endpoints, first against a table of paths, then for the older fixed
// demodulators. The last test fills the reply FIFO so that a handler's own record no longer fits,
// and looks for that handler's name in the error log. Each test calls build first, because paths
// resolve to endpoints only once the node tree exists. The tests share the fixture's device state
// and its reply FIFO, which build leaves drained.
class HandlerNamesTest : public KT7DeviceFixture {
protected:
  // The defaults give eight demodulators of version 2. A test passes other values when the names
  // it checks depend on the version or when it needs another number of demodulators.
  void build(std::uint16_t demodVersion = 2, std::uint32_t demods = 8) {
    SimKT7Instrument setup;
    setup.spontaneousMs = 0;
    setup.demods = demods;
    setup.demodVersion = demodVersion;
    setup.oscs = 2;
    // The paths looked up in these groups use index 0, so one unit of each is enough. A path into
    // a group left at zero units would fail in epOf.
    setup.auxIns = 1;
    setup.auxOuts = 1;
    setup.dios = 1;
    setup.pids = 1;
    setup.plls = 1;
    open(setup);
    startAndBuild();
    // startAndBuild stops as soon as initialized_i is set, so one more pass runs before the FIFO
    // is emptied. What the build reported then cannot mix with what a test provokes.
    pass();
    takeRecords(dev().rdFifo_i);
  }
  // epOf records a test failure and yields -1 when the path has no endpoint, so a wrong path shows
  // up by name even before the caller looks at the returned node.
  EPNodePtr endpoint(const std::string& path) { return DeviceStateEPNodesGet(state().endpoints, epOf(path)); }
  // Turns a missing name into "(none)", since a std::string must not be built from a null pointer.
  // Two missing names then compare equal, and present ones compare by their text instead of by
  // address.
  static std::string name(const char* text) { return text != nullptr ? text : "(none)"; }
  // Fills the reply FIFO: the next record a handler writes overflows.
  void fillReplies() {
    // The loop ends at the first record that is refused. The bound only keeps a FIFO that accepts
    // everything from hanging the test.
    for (int i = 0; i < 10000000; ++i) {
      if (ReturnParamValueInteger(dev().rdFifo_i, 0, record::kNoSession, 0, 0, 0) != VQ_SUCCESS) return;
    }
    // FAIL returns from this helper only, which is why it has to return void. The calling test is
    // marked as failed but carries on.
    FAIL() << "the reply FIFO never filled";
  }
};

TEST_F(HandlerNamesTest, EveryTemplateServedEndpointCarriesItsGroupsNames) {
  // Six demodulators make DEMODS/5 the last one, so the table checks the harmonic names at both
  // ends of the group.
  build(2, 6);
  // A nullptr in a row means that the endpoint must carry no name for that direction, not that the
  // column is skipped. Different nodes may share names: both TIPPROTECT thresholds have the same
  // three, and PLLS/0/ORDER has those of DEMODS/0/ORDER.
  const struct {
    const char* path;
    const char* received;
    const char* read;
    const char* write;
  } rows[] = {
      {"PIDS/0/P", "PIDPReceivedData", "PIDPReadData", "PIDPWriteDataNumber"},
      {"PIDS/0/I", "PIDIReceivedData", "PIDIReadData", "PIDIWriteDataNumber"},
      {"PIDS/0/D", "PIDDReceivedData", "PIDDReadData", "PIDDWriteDataNumber"},
      {"PIDS/0/SETPOINT", "PIDSetPointReceivedData", "PIDSetPointReadData", "PIDSetPointWriteDataNumber"},
      {"PIDS/0/ERROR", "PIDErrorReceivedData", "PIDErrorReadData", nullptr},
      {"PIDS/0/CENTER", "PIDCenterReceivedData", "PIDCenterReadData", "PIDCenterWriteDataNumber"},
      {"PIDS/0/RANGE", "PIDRangeReceivedData", "PIDRangeReadData", "PIDRangeWriteDataNumber"},
      {"PIDS/0/SHIFT", "PIDShiftReceivedData", "PIDShiftReadData", nullptr},
      {"PIDS/0/MONITOROFFSET", "PIDMonitorOffsetReceivedData", "PIDMonitorOffsetReadData",
       "PIDMonitorOffsetWriteDataNumber"},
      {"PIDS/0/MONITORSCALE", "PIDMonitorScaleReceivedData", "PIDMonitorScaleReadData",
       "PIDMonitorScaleWriteDataNumber"},
      {"PIDS/0/OUTPUTDEFAULT", "PIDOutputDefaultReceivedData", "PIDOutputDefaultReadData",
       "PIDOutputDefaultWriteDataNumber"},
      {"PIDS/0/OUTPUTDEFAULTENABLE", "PIDOutputDefaultEnableReceivedData", "PIDOutputDefaultEnableReadData",
       "PIDOutputDefaultEnableWriteDataNumber"},
      {"PIDS/0/SETPOINTSELECT", "PIDSetPointSelectReceivedData", "PIDSetPointSelectReadData",
       "PIDSetPointSelectWriteDataNumber"},
      {"PIDS/0/TIPPROTECT/ACTIVETIMECONSTANT", "PIDTipProtectTimeConstantReceivedData",
       "PIDTipProtectTimeConstantReadData", "PIDTipProtectTimeConstantWriteDataNumber"},
      {"PIDS/0/TIPPROTECT/INACTIVETIMECONSTANT", "PIDTipProtectTimeConstantReceivedData",
       "PIDTipProtectTimeConstantReadData", "PIDTipProtectTimeConstantWriteDataNumber"},
      {"PIDS/0/TIPPROTECT/ACTIVETHRESHOLD", "PIDTipProtectThresholdReceivedData", "PIDTipProtectThresholdReadData",
       "PIDTipProtectThresholdWriteDataNumber"},
      {"PIDS/0/TIPPROTECT/INACTIVETHRESHOLD", "PIDTipProtectThresholdReceivedData", "PIDTipProtectThresholdReadData",
       "PIDTipProtectThresholdWriteDataNumber"},
      {"PLLS/0/ADCSELECT", "PLLADCSelectReceivedData", "PLLADCSelectReadData", "PLLADCSelectWriteDataNumber"},
      {"PLLS/0/FREQCENTER", "PLLFreqCenterReceivedData", "PLLFreqCenterReadData", nullptr},
      {"PLLS/0/FREQRANGE", "PLLFreqRangeReceivedData", "PLLFreqRangeReadData", "PLLFreqRangeWriteDataNumber"},
      {"PLLS/0/ERROR", nullptr, "PLLErrorReadData", nullptr},
      {"PLLS/0/TIMECONSTANT", "PLLTimeConstantReceivedData", "PLLTimeConstantReadData",
       "PLLTimeConstantWriteDataNumber"},
      {"PLLS/0/PGAIN", nullptr, "PLLPGainReadData", nullptr},
      {"PLLS/0/ITIMECONSTANT", "PLLITCReceivedData", nullptr, "PLLITCWriteDataNumber"},
      {"PLLS/0/DTIMECONSTANT", "PLLDTCReceivedData", "PLLDTCReadData", "PLLDTCWriteDataNumber"},
      {"PLLS/0/FREQDELTA", "PLLFreqDeltaReceivedData", "PLLFreqDeltaReadData", nullptr},
      {"PLLS/0/ADCTHRESHOLD", "PLLADCThresholdReceivedData", "PLLADCThresholdReadData",
       "PLLADCThresholdWriteDataNumber"},
      {"PLLS/0/AUXAVG", "PLLAuxAvgReceivedData", "PLLAuxAvgReadData", "PLLAuxAvgWriteDataNumber"},
      {"PLLS/0/SETPOINT", "PLLSetpointReceivedData", "PLLSetpointReadData", "PLLSetpointWriteDataNumber"},
      {"PLLS/0/HARMONIC", "DemodHarmonicReceivedData", "DemodHarmonicReadData", "DemodHarmonicWriteDataNumber"},
      {"PLLS/0/ORDER", "DemodOrderReceivedData", "DemodOrderReadData", "DemodOrderWriteDataNumber"},
      {"DIOS/0/DECIMATION", "DIODecimationReceivedData", "DIODecimationReadData", "DIODecimationWriteDataNumber"},
      {"DIOS/0/DRIVE", "DIODriveReceivedData", "DIODriveReadData", "DIODriveWriteDataNumber"},
      {"DIOS/0/OUTPUT", "DIOOutputReceivedData", "DIOOutputReadData", "DIOOutputWriteDataNumber"},
      {"DIOS/0/SYNCSELECT0", "DIOSyncSelectReceivedData", "DIOSyncSelectReadData", "DIOSyncSelectWriteDataNumber"},
      {"DIOS/0/SYNCSELECT1", "DIOSyncSelectReceivedData", "DIOSyncSelectReadData", "DIOSyncSelectWriteDataNumber"},
      {"DEMODS/0/ADCSELECT", "DemodADCSelectReceivedData", "DemodADCSelectReadData", "DemodADCSelectWriteDataNumber"},
      {"DEMODS/0/ORDER", "DemodOrderReceivedData", "DemodOrderReadData", "DemodOrderWriteDataNumber"},
      {"DEMODS/0/TIMECONSTANT", "DemodTimeConstantReceivedData", "DemodTimeConstantReadData",
       "DemodTimeConstantWriteDataNumber"},
      {"DEMODS/0/RATE", nullptr, "DemodRateReadData", "DemodRateWriteDataNumber"},
      {"DEMODS/0/OSCSELECT", nullptr, nullptr, "DemodOscSelectWriteDataNumberWithWX"},
      {"DEMODS/0/HARMONIC", "DemodHarmonicReceivedData", "DemodHarmonicReadData", "DemodHarmonicWriteDataNumber"},
      {"DEMODS/5/HARMONIC", "DemodHarmonicReceivedData", "DemodHarmonicReadData", "DemodHarmonicWriteDataNumber"},
      {"DEMODS/0/PHASESHIFT", "DemodPhaseShiftReceivedData", "DemodPhaseShiftReadData",
       "DemodPhaseShiftWriteDataNumber"},
      {"DEMODS/0/SINC", nullptr, "DemodSincReadData", nullptr},
      {"AUXINS/0/AVERAGING", "AuxInAveragingReceivedData", "AuxInAveragingReadData", "AuxInAveragingWriteDataNumber"},
      {"AUXOUTS/0/VALUE", "AuxOutValueReceivedData", "AuxOutValueReadData", nullptr},
      {"AUXOUTS/0/OFFSET", "AuxOutOffsetReceivedData", "AuxOutOffsetReadData", "AuxOutOffsetWriteDataNumber"},
      {"OSCS/0/FREQ", "OscFreqReceivedData", "OscFreqReadData", "OscFreqWriteDataNumber"},
  };
  for (const auto& row : rows) {
    const EPNodePtr node = endpoint(row.path);
    // The lines below dereference the node, so a missing one has to end the test here.
    ASSERT_TRUE(node) << row.path;
    EXPECT_EQ(name(node->ReceivedDataName), name(row.received)) << row.path;
    EXPECT_EQ(name(node->ReadDataName), name(row.read)) << row.path;
    EXPECT_EQ(name(node->WriteDataNumberName), name(row.write)) << row.path;
    // A name stands for a handler that is there.
    if (row.received != nullptr) {
      // The check runs one way only: a name requires a function, while a nullptr in the table says
      // nothing about whether a function is set.
      EXPECT_NE(node->ReceivedDataFunc, nullptr) << row.path;
    }
    if (row.read != nullptr) {
      EXPECT_NE(node->ReadDataFunc, nullptr) << row.path;
    }
    if (row.write != nullptr) {
      EXPECT_NE(node->WriteDataNumberFunc, nullptr) << row.path;
    }
  }
}

// Before version 2 the inputs and oscillators are fixed per demodulator.
TEST_F(HandlerNamesTest, FixedDemodulatorsGoByTheFixedNames) {
  // Only the version changes; the default of eight demodulators is what makes DEMODS/6 exist.
  build(1);
  EXPECT_EQ(name(endpoint("DEMODS/6/HARMONIC")->WriteDataNumberName), "DemodHarmonicWriteDataNumberMax2");
  const EPNodePtr input = endpoint("DEMODS/0/ADCSELECT");
  EXPECT_EQ(name(input->ReceivedDataName), "DemodADCSelectReceivedDataFixed");
  EXPECT_EQ(name(input->ReadDataName), "DemodADCSelectReadDataFixed");
  EXPECT_EQ(name(input->WriteDataNumberName), "DemodADCSelectWriteDataNumberFixed");
  EXPECT_EQ(name(endpoint("DEMODS/0/OSCSELECT")->WriteDataNumberName), "DemodOscSelectWriteDataNumberWithoutWX");
}

TEST_F(HandlerNamesTest, AFailedHandlerIsNamedInTheErrorLines) {
  build();
  const std::int32_t p = epOf("PIDS/0/P");
  // The closing parenthesis belongs to the expected text, so an id of 12 cannot be satisfied by a
  // line about 123.
  const std::string id = " (EPId=" + std::to_string(p) + ").";
  const struct {
    const char* step;
    std::function<void()> act;
    std::string line;
  } cases[] = {
      {"a client's read",
       [&] {
         // Calling the message handler directly, instead of queueing the message for a pass, hands
         // its status back to the test. The same status, VQ_OVERFLOW, is the 0x4002 in the
         // expected lines.
         const auto message = deviceMessage(p, 64);
         EXPECT_EQ(DeviceStateMsgHandler(&dev(), message.data(), std::uint32_t(message.size())), VQ_OVERFLOW);
       },
       "PIDPReadData failed with status 0x4002" + id},
      {"a client's write",
       [&] {
         // The last argument, false, sends 1.5 as a double in the message's eight value bytes, not
         // as a 64-bit integer.
         const auto message = numberMessage("PIDS/0/P", 1.5, false);
         EXPECT_EQ(DeviceStateMsgHandler(&dev(), message.data(), std::uint32_t(message.size())), VQ_OVERFLOW);
       },
       "PIDPWriteDataNumber failed with status 0x4002" + id},
      {"register data",
       [&] {
         // Read as a little-endian float, the bytes are 0x40200000: exponent 128 - 127 = 1 and
         // fraction 1.25, so 1.25 * 2 = 2.5. It also differs from the 1.5 that the case before it
         // writes.
         const std::uint8_t word[4] = {0, 0, 0x20, 0x40};  // 2.5, another value than the one kept
         // Four bytes at offset 4 of the PID block cover the one register behind PIDS/0/P, so the
         // data reaches that endpoint's received-data handler.
         EXPECT_EQ(DeviceStateDataHandler(&dev(), SimKT7Instrument::kPidBlock + 0x04, 4, word), VQ_OVERFLOW);
       },
       "PIDPReceivedData failed with status 0x4002" + id},
  };
  for (const auto& c : cases) {
    // Each case begins with an emptied FIFO that is then filled again, so it does not depend on
    // what the case before left there.
    takeRecords(dev().rdFifo_i);
    fillReplies();
    // Created after the filling and anew for each case, the recorder sees only what the handler
    // under test logs. The count of exactly one therefore also catches a failure that is logged
    // twice.
    LogRecorder log;
    c.act();
    EXPECT_EQ(log.count(logging::error, c.line), 1u) << c.step;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
