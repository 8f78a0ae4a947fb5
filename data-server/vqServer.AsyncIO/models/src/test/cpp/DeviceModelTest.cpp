// The device models: factory, self-description take-over with its firmware
// check, feature services, common rows and background tasks, and how
// descriptions that lack what the tree needs fail the connect.

#include "DeviceBrandol.hpp"
#include "DeviceModelTestSupport.hpp"
#include "DeviceRow.hpp"
#include "DeviceVosmer.hpp"
#include "LogRecorder.hpp"
#include "Node.hpp"
#include "SelfDescription.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {
namespace {

using test::brandolDescription;
using test::makeModel;
using test::parsedModel;
using test::SelfDescriptionBuilder;

template <class Fn>
std::string failureOf(Fn fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::string();
}

TEST(DeviceModel, FactoryPicksTheModelOfTheFamily) {
  struct Case {
    std::uint16_t family;
    bool vosmer;
    double clockBase;
    double frequencyScale;
  };
  const Case cases[] = {
      {FAMILY_KT7, false, 1.8e9, 6.394884621840902e-06},
      {FAMILY_QMB, false, 1.8e9, 6.394884621840902e-06},
      {FAMILY_PCIE, true, 6e7, 2.1316282072803006e-07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    const auto model = makeModel(2001, c.family);
    EXPECT_EQ(c.vosmer, dynamic_cast<DeviceVosmer*>(model.get()) != nullptr);
    EXPECT_EQ(!c.vosmer, dynamic_cast<DeviceBrandol*>(model.get()) != nullptr);
    EXPECT_EQ(c.clockBase, model->getClockBase());
    EXPECT_DOUBLE_EQ(c.frequencyScale, model->getFrequencyScale());
    EXPECT_DOUBLE_EQ(9.587379924285257e-05, model->getPhaseScale());
    EXPECT_EQ(6u, model->demodCount_i);
  }
  EXPECT_THROW(DeviceBase::create(nullptr), VQException);
}

// What a worker's connect step makes of a description, as the first failure
// ("parse: ...", "tree: ...", "tasks: ...") or "" when the device connects.
std::string connect(const std::vector<std::uint8_t>& bytes) {
  const auto model = makeModel();
  if (const std::string e = failureOf([&] { model->parseFeatureList(bytes); }); !e.empty()) return "parse: " + e;
  DeviceBase::NodeMap nodes;
  DeviceBase::PathMap paths;
  const std::string nodeFailure = failureOf([&] { model->subscribeNodes(nodes); });
  const std::string treeFailure = failureOf([&] { model->createTree(paths); });
  if (nodeFailure != treeFailure) return "maps disagree: " + nodeFailure + " / " + treeFailure;
  if (!treeFailure.empty()) return "tree: " + treeFailure;
  DeviceBase::TaskList tasks;
  DeviceBase::SessionList sessions;
  if (const std::string e = failureOf([&] { model->createBackgroundTasks(tasks, sessions); }); !e.empty()) {
    return "tasks: " + e;
  }
  return std::string();
}

TEST(DeviceModel, DescriptionsThatLackWhatTheTreeNeedsFailTheConnect) {
  using Change = std::function<void(SelfDescriptionBuilder&)>;
  const auto without = [](const char* key) { return [key](SelfDescriptionBuilder& d) { d.without(key); }; };
  const auto firmware = [](std::uint32_t revision) {
    return [revision](SelfDescriptionBuilder& d) { d.without("FW_VER").values("FW_VER", {revision}); };
  };
  const std::string tooOld =
      "parse: The revision %u of the firmware of DEV2001 is older than 28858. "
      "Please use the tool 'Firmware upgrade' to update the firmware.";
  const auto refused = [&](const char* revision) {
    std::string text = tooOld;
    return text.replace(text.find("%u"), 2, revision);
  };
  struct Case {
    const char* name;
    Change change;
    std::string failure;
  };
  const Case cases[] = {
      {"complete description", [](SelfDescriptionBuilder&) {}, ""},
      {"no optional blocks",
       [](SelfDescriptionBuilder& d) {
         for (const char* key : {"SYSMON", "SYSTEM", "PRESET", "LOG_DAT", "DEMODRNG", "HFADCIO", "BIST", "CALIB",
                                 "HFINCAL", "HFOUTCAL", "SCSTR", "SCSTRDAT", "OSC", "DEMOD", "PID", "SCOPE"}) {
           d.without(key);
         }
       },
       ""},
      {"status block missing", without("STATUS"), "tree: Feature 'STATUS' not available."},
      {"demodulator stream missing", without("DEMODDAT"), "tree: Feature 'DEMODDAT' not available."},
      {"communication block missing", without("COM"), "tree: Feature 'COM' not available."},
      {"PID stream block missing", without("PID_DAT"), "tree: Feature 'PID_DAT' not available."},
      {"cartesian AU data missing", without("XYAU_DAT"), "tree: Feature 'XYAU_DAT' not available."},
      {"polar AU data missing", without("RTAU_DAT"), "tree: Feature 'RTAU_DAT' not available."},
      {"output mixer missing", without("OUTMUX"), "tree: Feature 'OUTMUX' not available."},
      {"status block without registers", [](SelfDescriptionBuilder& d) { d.without("STATUS").values("STATUS", {1}); },
       "tree: Feature 'STATUS' has no base address."},
      {"upgrade block missing", without("BIT"), "tasks: Feature 'BIT' not available."},
      {"firmware entry missing", without("FW_VER"), refused("0")},
      {"firmware one below the minimum", firmware(28857), refused("28857")},
      {"firmware at the minimum", firmware(28858), ""},
      {"firmware with its flag bit", firmware(0x80000000u | 28900), ""},
      {"firmware flag bit does not count", firmware(0x80000000u | 28857), refused("28857")},
      {"entry length 0",
       [](SelfDescriptionBuilder& d) {
         d.raw({0, 0, 0x41, 0x42});
       },
       "parse: Illegal length of feature list."},
  };
  test::LogRecorder quiet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The input calibration table adds thousands of rows and nothing to these cases.
    SelfDescriptionBuilder description = brandolDescription().without("HFINCAL");
    c.change(description);
    EXPECT_EQ(c.failure, connect(description.bytes()));
  }
  EXPECT_EQ("parse: Illegal length of feature list.", connect(std::vector<std::uint8_t>(3199, 0)));
}

TEST(DeviceModel, ParseTakesOverRevisionsFlagsAndDeviceProperties) {
  struct Case {
    std::vector<std::uint32_t> flagWords;
    std::uint64_t flags;
    const char* deviceType;
  };
  const Case cases[] = {
      {{0x1C0}, 0x1C0, "QMBLI"},      {{0x180}, 0x180, "QMBAWD"},
      {{0x100}, 0x100, "QMBBOX"},     {{0x0}, 0x0, "QMB"},
      {{0x3F}, 0x3F, "QMB"},          {{0x80, 0x1}, 0x100000080ull, "QMBAWD"},
      {{0x40, 0x1, 0x2}, 0x0, "QMB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deviceType);
    const auto model = parsedModel(brandolDescription().without("DEV_SFC").values("DEV_SFC", c.flagWords).bytes());
    EXPECT_EQ(c.flags, model->deviceFlags());
    EXPECT_EQ(c.deviceType, model->deviceType_i);
  }

  const auto model = parsedModel(
      brandolDescription().without("FW_VER").values("FW_VER", {0x80000000u | 28900}).bytes());
  EXPECT_EQ(28900u, model->firmwareRevision());
  EXPECT_EQ(28400u, model->bitstreamRevision());
  EXPECT_EQ(8u, model->demodCount_i);
  EXPECT_EQ(1.8e9, model->scopeClockBase());

  struct Frame {
    int version;  // of the SCOPEDAT entry; -1: no entry
    std::uint32_t frameType;
  };
  const Frame frames[] = {{5, 5}, {4, 1}, {6, 1}, {0, 1}, {-1, 1}};
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.version);
    test::LogRecorder log;
    SelfDescriptionBuilder description = brandolDescription().without("SCOPEDAT");
    if (f.version >= 0) description.block("SCOPEDAT", 0xCB00, 0x10, 1, static_cast<std::uint16_t>(f.version));
    const auto scoped = parsedModel(description.bytes());
    EXPECT_EQ(f.frameType, scoped->scopeFrameType());
    const auto warnings = log.startingWith(logging::warning, "Feature 'SCOPEDAT' not found.");
    EXPECT_EQ(f.version < 0 ? 1u : 0u, warnings.size());
  }

  const auto noDemods = parsedModel(brandolDescription().without("DEMOD").bytes());
  EXPECT_EQ(0u, noDemods->demodCount_i);
}

TEST(DeviceModel, FeatureServicesAnswerCountsAndAddresses) {
  test::LogRecorder log;
  const auto bytes = brandolDescription().without("CURRIN").bytes();
  const auto model = parsedModel(bytes);
  EXPECT_EQ(8u, model->getFeatureCount(DeviceBase::FEATURE_OUTMUX)) << "whatever the description says";
  EXPECT_EQ(4u, model->getFeatureCount(DeviceBase::FEATURE_NO_BLOCK));
  EXPECT_EQ(8u, model->getFeatureCount(DeviceBase::FEATURE_DEMOD));
  EXPECT_EQ(0x3500u + 12 * 0x40, model->getFeatureAddress(DeviceBase::FEATURE_DEMOD, 12)) << "index not checked";
  EXPECT_EQ(0xA800u, model->getFeatureBaseAddress(DeviceBase::FEATURE_PID_DAT));
  EXPECT_STREQ("PID_DAT", model->featureId(DeviceBase::FEATURE_PID_DAT));

  const std::size_t before = log.startingWith(logging::warning, "Feature 'CURRIN' not found.").size();
  EXPECT_EQ(0u, model->getFeatureCount(DeviceBase::FEATURE_CURRIN));
  EXPECT_EQ(0u, model->getFeatureCount(DeviceBase::FEATURE_CURRIN));
  EXPECT_EQ(before + 2, log.startingWith(logging::warning, "Feature 'CURRIN' not found.").size());

  for (std::uint32_t feature : {7u, 49u, 51u, 62u, 1000u}) {
    SCOPED_TRACE(feature);
    EXPECT_EQ("Unknown device feature (internal programming error)",
              failureOf([&] { model->featureId(static_cast<DeviceBase::Feature_enum>(feature)); }));
  }

  const auto pcie = makeModel(2001, FAMILY_PCIE);
  pcie->parseFeatureList(brandolDescription().bytes());
  EXPECT_EQ(4u, pcie->getFeatureCount(DeviceBase::FEATURE_OUTMUX));
}

TEST(DeviceModel, ExtractIndexFromAddressFindsTheUnit) {
  const auto model = parsedModel(brandolDescription().bytes());
  std::vector<std::uint32_t> addresses;
  const std::string message = "Illegal address for BoxcarDeviceQMB";
  EXPECT_EQ(0u, DeviceBase::extractIndexFromAddress(0x2600 + 2, *model, addresses, DeviceBase::FEATURE_BOX, message));
  EXPECT_EQ((std::vector<std::uint32_t>{0x2600, 0x2680}), addresses);
  addresses[1] = 0x7000;  // the caller's cache is used as it is
  EXPECT_EQ(1u, DeviceBase::extractIndexFromAddress(0x7001, *model, addresses, DeviceBase::FEATURE_BOX, message));
  EXPECT_EQ(message, failureOf([&] {
              DeviceBase::extractIndexFromAddress(0x2680, *model, addresses, DeviceBase::FEATURE_BOX, message);
            }));
}

struct NoOpTask : DeviceBackgroundTask {
  bool execute(std::mutex&, const std::shared_ptr<IODeviceBase>&) override { return false; }
};

TEST(DeviceModel, BackgroundTasksAreKeptAndRemovedByIdentity) {
  const auto model = parsedModel(brandolDescription().bytes());
  const auto first = std::make_shared<NoOpTask>();
  const auto second = std::make_shared<NoOpTask>();
  DeviceBase::TaskList tasks{first, second, first};
  DeviceBase::SessionList sessions;
  model->createBackgroundTasks(tasks, sessions);
  EXPECT_EQ(3u, tasks.size()) << "normal mode adds no update task";
  EXPECT_TRUE(sessions.empty());

  model->backgroundTaskFinished(first);
  EXPECT_EQ((DeviceBase::TaskList{second, first}), model->backgroundTasks());
  EXPECT_EQ("task not in the device's list",
            failureOf([&] { model->backgroundTaskFinished(std::make_shared<NoOpTask>()); }));
  EXPECT_EQ(2u, model->backgroundTasks().size());
}

TEST(DeviceModel, CommonRowsCarryRevisionsAndUpgradeRegisters) {
  const auto model = parsedModel(brandolDescription(2046).bytes(), 2046);
  DeviceBase::PathMap paths;
  DeviceBase::NodeMap nodes;
  model->createTreeCommon(paths);
  model->subscribeNodesCommon(nodes);
  const DeviceBase::PathMap expected = {
      {"/DEV2046/CLOCKBASE", 0xF0006000},           {"/DEV2046/FEATURES/SERIAL", 0xF0001000},
      {"/DEV2046/SYSTEM/FPGAREVISION", 0xF0001008}, {"/DEV2046/SYSTEM/FWREVISION", 0xF000100C},
      {"/DEV2046/RAW/UPGRADING/BS/SAVE", 0x4A00},   {"/DEV2046/RAW/UPGRADING/BS/BUSY", 0x4A04},
      {"/DEV2046/RAW/UPGRADING/BS/ERROR", 0x4A08},  {"/DEV2046/RAW/UPGRADING/BS/PROG", 0x4A0C},
      {"/DEV2046/RAW/UPGRADING/FW/SAVE", 0x4A10},   {"/DEV2046/RAW/UPGRADING/FW/BUSY", 0x4A14},
      {"/DEV2046/RAW/UPGRADING/FW/ERROR", 0x4A18},  {"/DEV2046/RAW/UPGRADING/FW/PROG", 0x4A1C},
  };
  EXPECT_EQ(expected, paths);
  ASSERT_EQ(12u, nodes.size());
  for (const auto& entry : paths) {
    const auto& node = nodes.at(entry.second);
    EXPECT_EQ(entry.first, node->path());
    EXPECT_EQ(entry.second >= 0xF0000000 ? 9u : 0u, node->flags()) << entry.first;
    EXPECT_FALSE(node->hasValue());
  }
  EXPECT_EQ(1u, nodes.at(0xF0006000)->listOrder());
  EXPECT_EQ(12u, nodes.at(0x4A1C)->listOrder());
  EXPECT_EQ(1.8e9, nodes.at(0xF0006000)->value());
  EXPECT_EQ("2046", dynamic_cast<Node<StringDeviceAll>&>(*nodes.at(0xF0001000)).current().value);
  EXPECT_EQ(28400.0, nodes.at(0xF0001008)->value());
  EXPECT_EQ(28900.0, nodes.at(0xF000100C)->value());

  test::LogRecorder quiet;
  const auto noUpgrade = parsedModel(brandolDescription(2046).without("BIT").bytes(), 2046);
  DeviceBase::NodeMap partial;
  EXPECT_EQ("Feature 'BIT' not available.", failureOf([&] { noUpgrade->subscribeNodesCommon(partial); }));
  EXPECT_EQ(4u, partial.size()) << "the information rows come before the upgrade block is read";
}

TEST(DeviceModel, VosmerPropertiesAndTree) {
  struct Case {
    std::uint32_t flags;
    const char* deviceType;
  };
  const Case cases[] = {{0xC0, "WXLI"}, {0x80, "WXIS"}, {0x100, "WXLI"}, {0x0, "WXLI"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const auto model = makeModel(7, FAMILY_PCIE);
    model->parseFeatureList(brandolDescription().without("DEV_SFC").values("DEV_SFC", {c.flags}).bytes());
    EXPECT_EQ(c.deviceType, model->deviceType_i);
    EXPECT_EQ(2u, model->scopeFrameType());
    EXPECT_EQ(6e7, model->scopeClockBase());
  }
  const auto model = makeModel(7, FAMILY_PCIE);
  model->parseFeatureList(brandolDescription().without("SCOPEDAT").block("SCOPEDAT", 0, 0, 1, 3).bytes());
  EXPECT_EQ(3u, model->scopeFrameType());
  DeviceBase::PathMap paths;
  EXPECT_EQ("", failureOf([&] { model->createTree(paths); }));
  EXPECT_EQ(0xF0006000u, paths.at("/DEV7/CLOCKBASE"));
  EXPECT_EQ(0u, paths.count("/DEV7/RAW/UPGRADING/BS/SAVE")) << "the normal tree has no upgrade rows";
  DeviceBase::TaskList tasks{std::make_shared<NoOpTask>()};
  DeviceBase::SessionList sessions;
  model->createBackgroundTasks(tasks, sessions);
  EXPECT_EQ(1u, tasks.size());
}

TEST(DeviceModel, InterfaceNames) {
  struct Case {
    std::uint32_t type;
    const char* name;
  };
  const Case cases[] = {{1, "USB"}, {2, "1GbE"}, {4, "10GbE"}, {8, "PCIe"}, {3, ""}, {0, ""}, {0x10002, "1GbE"}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.name, detail::interfaceName(c.type)) << c.type;
  }
}

}  // namespace
}  // namespace norvex
