// The pseudo-device thread: start-up with the preselection file and the
// device lists, the refresh of the device texts, and what sessions receive.

#include "PseudoDeviceTestSupport.hpp"

#include "DeviceListBase.hpp"
#include "LogRecorder.hpp"
#include "ScriptedDeviceListener.hpp"
#include "VQException.hpp"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

namespace norvex {
namespace pseudotest {
namespace {

// Records which device lists the pseudo-device built, and with what.
struct ListLog {
  // The factories write this log while the device starts up, so the mutex guards the list of names
  // both when it is written and when it is read.
  std::mutex mutex;
  std::vector<std::string> built;
  // The TCP/IP factory fills these two under the mutex; the tests read them directly, only after
  // start() has waited for the listener.
  std::vector<std::string> staticAddresses;
  std::uint32_t port = 0;

  void note(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    built.push_back(name);
  }
  std::vector<std::string> names() {
    std::lock_guard<std::mutex> lock(mutex);
    return built;
  }
};

void installListFactories(VQAsyncDeviceImplSrv::Factories& factories, ListLog& log) {
  factories.kt7Usb = [&log] {
    log.note("KT7 USB");
    return std::make_shared<test::ScriptedDeviceList>();
  };
  factories.qmbUsb = [&log] {
    log.note("QMB USB");
    return std::make_shared<test::ScriptedDeviceList>();
  };
  factories.tcp = [&log](const std::vector<std::string>& addresses, std::uint32_t port) {
    {
      // This lock has its own block because note() below takes the same mutex, which is not
      // recursive; holding it across that call would deadlock.
      std::lock_guard<std::mutex> lock(log.mutex);
      log.staticAddresses = addresses;
      log.port = port;
    }
    log.note("TCP/IP");
    return std::make_shared<test::ScriptedDeviceList>();
  };
  factories.pcie = [&log] {
    log.note("PCIe");
    return std::make_shared<test::ScriptedDeviceList>();
  };
}

// Each case gets its own rig, and with it a fresh HOME, so no preselection file carries over to
// the next case. The table pairs the file text and the command-line values with the serial, the
// addresses and the status line that must result.
TEST(PseudoDeviceThreadTest, PreselectionFileFillsWhatTheCommandLineLeftEmpty) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    const char* serial;
    const char* ip;
    const char* line;  // the status line, after the file path where it names it
    const char* listenerSerial;
    std::vector<std::string> addresses;
  };
  const Case cases[] = {
      {"no file", nullptr, "", "", " found. Will try to detect the device", "", {}},
      {"no file, usb", nullptr, "", "usb", " found. Will try to detect the device on USB.", "", {"usb"}},
      {"no file, ip",
       nullptr,
       "",
       "10.1.1.1",
       " found. Will try to detect the device on static IP '10.1.1.1'.",
       "",
       {"10.1.1.1"}},
      {"serial and ip",
       "dev2001 10.42.0.1\n",
       "",
       "",
       "Found 'APIconfig.cfg'. Will use device 'dev2001' with static IP '10.42.0.1'.",
       "dev2001",
       {"10.42.0.1"}},
      {"serial and usb",
       "dev2001  usb trailing words",
       "",
       "",
       "Found 'APIconfig.cfg'. Will use device 'dev2001' on USB.",
       "dev2001",
       {"usb"}},
      {"serial only",
       "dev2001",
       "",
       "",
       "Found 'APIconfig.cfg'. Will use device 'dev2001' with multicast identification.",
       "dev2001",
       {}},
      {"command-line ip wins",
       "dev2001 usb",
       "",
       "192.168.1.10",
       "Found 'APIconfig.cfg'. Will use device 'dev2001' with static IP '192.168.1.10'.",
       "dev2001",
       {"192.168.1.10"}},
      {"empty file", "", "", "", "Found 'APIconfig.cfg'. Will use device '' with multicast identification.", "", {}},
      {"command-line serial", "dev2001 usb", "dev3001", "", nullptr, "dev3001", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoDeviceRig rig;
    ListLog lists;
    installListFactories(rig.factories, lists);
    // With this value only the TCP/IP list is built, which is the one that receives the static
    // addresses checked below.
    rig.properties.interfaces_i = 0x2;
    rig.properties.deviceSerial_i = c.serial;
    rig.properties.deviceIp_i = c.ip;
    // The file must be there before start(), since it is read during start-up. An empty text still
    // creates a file, which is why "empty file" expects a different line from "no file".
    if (c.file) rig.home.writePreselection(c.file);

    // Created before start() so that the status lines of the start-up are recorded.
    test::LogRecorder log;
    rig.start();
    EXPECT_EQ(rig.listeners.serial(), c.listenerSerial);
    EXPECT_EQ(lists.names(), std::vector<std::string>{"TCP/IP"});
    EXPECT_EQ(lists.staticAddresses, c.addresses);
    // No case sets a port, so the factory must receive the default one.
    EXPECT_EQ(lists.port, 8010u);

    const auto found = log.startingWith(logging::status, "Found 'APIconfig.cfg'.");
    const auto missing = log.startingWith(logging::status, "No file ");
    // A serial from the command line makes the file irrelevant: neither message is logged, and the
    // "usb" in the file does not reach the address list, which stays empty.
    if (!c.line) {
      EXPECT_TRUE(found.empty());
      EXPECT_TRUE(missing.empty());
    } else if (c.file) {
      // The whole line is compared, so for "dev2001  usb trailing words" it ends in "on USB."
      // followed by the path of the file read. The double space and the extra words must leave no
      // trace.
      EXPECT_EQ(found,
                std::vector<std::string>{std::string(c.line) + " Read from \"" + rig.home.preselectionFile() + "\"."});
    } else {
      // Both files tried are named: the user's and the system folder's.
      const std::string system = rig.properties.systemFolder_i + "/APIconfig.cfg";
      EXPECT_EQ(missing, std::vector<std::string>{"No file \"" + rig.home.preselectionFile() + "\" or \"" + system +
                                                  "\"" + c.line});
    }
  }
}

// A service's user has no home folder: the system folder's file serves it,
// and a user's own file still comes first. The log names the file read, and
// both files when neither is there.
TEST(PseudoDeviceThreadTest, PreselectionFileOfTheSystemFolderServesWhenTheUsersIsMissing) {
  // Used here for its folder, but it also redirects HOME. Each rig below saves that value, points
  // HOME to its own folder and puts the saved value back when it ends, so this object has to
  // outlive the rigs.
  const TemporaryHome system;
  const std::string systemFile = system.path() + "/APIconfig.cfg";
  std::ofstream(systemFile) << "dev4001 usb\n";
  for (const bool usersToo : {false, true}) {
    SCOPED_TRACE(usersToo ? "the user's file as well" : "the system's file alone");
    PseudoDeviceRig rig;
    ListLog lists;
    installListFactories(rig.factories, lists);
    rig.properties.interfaces_i = 0x2;
    rig.properties.systemFolder_i = system.path();
    if (usersToo) rig.home.writePreselection("dev2001 10.42.0.1");
    test::LogRecorder log;
    rig.start();
    EXPECT_EQ(rig.listeners.serial(), usersToo ? "dev2001" : "dev4001");
    EXPECT_EQ(lists.staticAddresses, std::vector<std::string>{usersToo ? "10.42.0.1" : "usb"});
    EXPECT_TRUE(log.startingWith(logging::status, "No file ").empty());
    const std::string read = usersToo ? rig.home.preselectionFile() : systemFile;
    const auto found = log.startingWith(logging::status, "Found 'APIconfig.cfg'.");
    // Fatal on a mismatch, because the next line reads the first element.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find(" Read from \"" + read + "\"."), std::string::npos) << found[0];
  }
  // With the system file gone and a new rig whose home is empty, both places are tried in vain,
  // and the message must name the user's path first.
  std::remove(systemFile.c_str());
  PseudoDeviceRig rig;
  ListLog lists;
  installListFactories(rig.factories, lists);
  rig.properties.interfaces_i = 0x2;
  rig.properties.systemFolder_i = system.path();
  test::LogRecorder log;
  rig.start();
  EXPECT_EQ(log.startingWith(logging::status, "No file "),
            std::vector<std::string>{"No file \"" + rig.home.preselectionFile() + "\" or \"" + systemFile +
                                     "\" found. Will try to detect the device"});
}

// The interface bits choose the lists to build, and the family bits decide further between the two
// USB lists. The second half shows that a list that cannot be made does not stop the start-up.
TEST(PseudoDeviceThreadTest, DeviceListsFollowTheInterfacesAndFailedListsAreLeftOut) {
  struct Case {
    std::uint64_t interfaces;
    std::uint64_t families;
    std::vector<std::string> lists;
  };
  // In these cases 0x1 stands for USB, 0x2 for TCP/IP and 0x8 for PCIe, so 0xB asks for all three.
  // The families value 0xFFFFFFFE has its lowest bit clear, which leaves out KT7 USB, while 0x3
  // has both low bits set and yields both USB lists.
  const Case cases[] = {
      {0x0, 0xFFFFFFFE, {}},
      {0x1, 0xFFFFFFFE, {"QMB USB"}},  // the server's families never include the first family
      {0x1, 0x3, {"KT7 USB", "QMB USB"}},
      {0xB, 0xFFFFFFFE, {"QMB USB", "TCP/IP", "PCIe"}},
      {0x8, 0xFFFFFFFE, {"PCIe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interfaces);
    PseudoDeviceRig rig;
    ListLog lists;
    installListFactories(rig.factories, lists);
    rig.properties.interfaces_i = c.interfaces;
    rig.properties.families_i = c.families;
    rig.start();
    // Comparing vectors checks the order of building as well as the selection.
    EXPECT_EQ(lists.names(), c.lists);
    EXPECT_EQ(rig.listeners.lists().size(), c.lists.size());
  }

  PseudoDeviceRig rig;
  ListLog lists;
  installListFactories(rig.factories, lists);
  // Takes the place of the recording factory, so the failing interface never appears in the log of
  // names.
  rig.factories.tcp = [](const std::vector<std::string>&, std::uint32_t) -> std::shared_ptr<DeviceListBase> {
    VQ_THROW(VQException("No network."));
  };
  rig.factories.qmbUsb = nullptr;  // not in this build
  rig.properties.interfaces_i = 0xB;
  test::LogRecorder log;
  rig.start();
  // 0xB asks for three interfaces; the TCP/IP factory throws and the QMB one is null, which leaves
  // PCIe as the single list handed to the listener.
  EXPECT_EQ(lists.names(), std::vector<std::string>{"PCIe"});
  EXPECT_EQ(rig.listeners.lists().size(), 1u);
  // The warning is the text of the exception followed by the name of the interface that is given
  // up.
  EXPECT_EQ(log.startingWith(logging::warning, "No network."),
            std::vector<std::string>{"No network. Failed to initialize TCP/IP interface, will be disabled."});
}

TEST(PseudoDeviceThreadTest, ListenerTextsReachTheNodesAndTheSubscribedSessions) {
  PseudoDeviceRig rig;
  // Set before start(), so the first text comes from the listener's script and not from a call by
  // the test.
  rig.listeners.script([](RecordingDeviceListener& listener) { listener.setConnected("DEV1"); });
  auto listener = rig.start();
  ASSERT_TRUE(listener);
  auto& device = *rig.device;
  // The device thread copies the listener's texts to the nodes in its own time, so the test polls
  // instead of comparing at once.
  EXPECT_TRUE(waitUntil([&] { return textAt(device, "/VQ/DEVICES/CONNECTED") == "DEV1"; }));

  auto subscriber = rig.session();
  auto bystander = rig.session();
  // The path is in lower case on purpose: it must match the node /VQ/DEVICES/CONNECTED all the
  // same.
  rig.handle->subscribe("/vq/devices/connected", *subscriber);
  SessionDataImpl::NodeMap result;
  subscriber->read(result);  // the subscription takes effect with this read

  listener->setConnected("DEV1,DEV2");
  listener->setVisible("DEV1,DEV2,DEV3");
  EXPECT_TRUE(waitUntil([&] { return textAt(device, "/VQ/DEVICES/VISIBLE") == "DEV1,DEV2,DEV3"; }));

  std::string delivered;
  // A read may come before the update or bring a node without samples, so the text is taken only
  // from a filled node and kept outside the lambda. 0xFFFF0004 is the address of CONNECTED,
  // 0xFFFF0000 that of VISIBLE.
  EXPECT_TRUE(waitUntil([&] {
    subscriber->read(result);
    const auto node = result.find(0xFFFF0004);
    if (node != result.end() && !node->second->isEmpty()) delivered = textOf(node->second);
    return !delivered.empty();
  }));
  EXPECT_EQ(delivered, "DEV1,DEV2");
  EXPECT_EQ(result.count(0xFFFF0000), 0u);  // VISIBLE was not subscribed

  // The second read would bring to light anything that was still being gathered for this session
  // during the first.
  SessionDataImpl::NodeMap other;
  bystander->read(other);
  bystander->read(other);
  EXPECT_TRUE(other.empty());
}

TEST(PseudoDeviceThreadTest, ANewSessionDoesNotSwallowAListenerChange) {
  // Stepped by hand on the test thread, so the session is certainly built
  // between the listener's change and the next refresh.
  PseudoDeviceRig rig;
  // build() starts no thread and the handle is never started, so pre() and run() below are the
  // only steps the device makes.
  auto& device = rig.build();
  rig.handle = std::make_shared<vqAsyncDevice>(rig.device);
  device.pre();
  // No waiting is needed, since pre() has already created the listener on this very thread.
  auto listener = rig.listeners.waitForListener(std::chrono::milliseconds(0));
  ASSERT_TRUE(listener);
  device.createInternalSession();
  const auto earlier = device.sessionSnapshot().at(0);

  listener->setConnected("DEV7");
  device.createInternalSession();  // asks the listener, which clears its changed flag
  const auto later = device.sessionSnapshot().at(1);
  // By now the changed flag is cleared. A refresh that relied on that flag alone would skip DEV7,
  // and the earlier session would keep the old text.
  device.run();

  EXPECT_EQ(textAt(device, "/VQ/DEVICES/CONNECTED"), "DEV7");
  // Both sessions must hold the new text and exactly one entry for the node: none would mean a
  // lost change, two a change announced twice.
  for (const auto& session : {earlier, later}) {
    // The session's copies and requests are looked at directly here, so its data mutex is held
    // meanwhile.
    std::lock_guard<std::mutex> lock(session->dataMutex_i);
    EXPECT_EQ(textOf(session->copies_i->at(0xFFFF0004)), "DEV7");
    ASSERT_EQ(session->requests_i.size(), 1u);
    EXPECT_EQ(session->requests_i[0].address, 0xFFFF0004u);
    EXPECT_EQ(session->requests_i[0].kind, 1u);
  }
}

// One session subscribes to a whole branch, the other to paths that match no node. Both must
// accept the call, but only the first may receive data.
TEST(PseudoDeviceThreadTest, SubscriptionsDeliverSetsToSubscribedSessionsOnly) {
  PseudoDeviceRig rig;
  rig.start();
  auto subscriber = rig.session();
  auto prefixOnly = rig.session();
  rig.handle->subscribe("/vq/config", *subscriber);
  rig.handle->subscribe("/VQ/DEVICES/DEV1234/STATUS", *prefixOnly);  // covers nothing, no error
  rig.handle->subscribe("/VQ/CONFIG/POR", *prefixOnly);              // not a whole element
  rig.handle->subscribe("/VQ/*/OPE", *prefixOnly);
  SessionDataImpl::NodeMap result;
  subscriber->read(result);
  SessionDataImpl::NodeMap prefixResult;
  prefixOnly->read(prefixResult);

  // The values are set through the session that has no valid subscription, which shows that
  // delivery depends on the subscription and not on who made the change.
  rig.handle->set("/VQ/CONFIG/OPEN", 1.0, false, *prefixOnly);
  rig.handle->set("/VQ/CONFIG/PORT", 9000.0, false, *prefixOnly);
  // The two changes may arrive in different reads, so they are gathered by address until both OPEN
  // (0xFE000004) and PORT (0xFE000000) have been seen.
  std::map<std::uint32_t, double> seen;
  EXPECT_TRUE(waitUntil([&] {
    subscriber->read(result);
    for (const auto& entry : result) {
      if (!entry.second->isEmpty()) seen[entry.first] = entry.second->value();
    }
    return seen.size() == 2;
  }));
  EXPECT_EQ(seen[0xFE000004], 1);
  EXPECT_EQ(seen[0xFE000000], 9000);

  prefixOnly->read(prefixResult);
  prefixOnly->read(prefixResult);
  EXPECT_TRUE(prefixResult.empty());

  // After unsubscribing, the next change no longer arrives.
  rig.handle->unsubscribe("/VQ/CONFIG/*", *subscriber);
  // This read lets the unsubscription take effect before the next change is made.
  subscriber->read(result);
  rig.handle->set("/VQ/CONFIG/OPEN", 0.0, false, *prefixOnly);
  // That nothing arrives cannot be waited for, so the device thread is given a short time in which
  // it could have delivered the change.
  sleepMs(20);
  subscriber->read(result);
  // The read before may still return leftovers; this one must leave the map empty.
  subscriber->read(result);
  EXPECT_TRUE(result.empty());
}

TEST(PseudoDeviceThreadTest, RequestsAnswerWithTheCurrentValueAndTheirTag) {
  PseudoDeviceRig rig;
  rig.start();
  auto session = rig.session();
  rig.handle->request("/vq/about/revision", *session, 7);
  rig.handle->request("/VQ/CLOCKBASE", *session, 0);
  SessionDataImpl::NodeMap result;
  // A single read right after the two calls has to return both answers; there is no polling here.
  session->read(result);

  ASSERT_EQ(result.count(0xFF000000), 1u);
  // A cast to a reference throws if the node has another type, so a wrong type fails the test
  // instead of giving a null pointer.
  const auto& revision = dynamic_cast<Node<uint32DeviceAll>&>(*result.at(0xFF000000));
  ASSERT_EQ(revision.samples().size(), 1u);
  EXPECT_EQ(revision.samples()[0].value, 28929u);
  ASSERT_EQ(revision.asyncTags().size(), 1u);
  EXPECT_EQ(revision.asyncTags()[0].tag, 7u);

  ASSERT_EQ(result.count(0xFF001000), 1u);
  const auto& clock = dynamic_cast<Node<doubleDeviceAll>&>(*result.at(0xFF001000));
  ASSERT_EQ(clock.samples().size(), 1u);
  EXPECT_EQ(clock.samples()[0].value, 1000000.0);
  // This request was made with tag 0, which adds no tag to the answer, whereas tag 7 above comes
  // back with its value.
  EXPECT_TRUE(clock.asyncTags().empty());

  try {
    rig.handle->request("/VQ/NOPE", *session, 1);
    // Reached only if request() did not throw. An exception of another type is not caught here and
    // fails the test as well.
    ADD_FAILURE() << "an unknown path was requested";
  } catch (const VQNotFoundException& e) {
    EXPECT_STREQ(e.what(), "Path /VQ/NOPE not found.");
  }
  // get answers like getVirtualNode.
  EXPECT_EQ(rig.handle->get("/VQ/ABOUT/VERSION", *session)->path(), "/VQ/ABOUT/VERSION");
  EXPECT_EQ(rig.handle->getSerialStr(), "VQ");
  EXPECT_TRUE(rig.handle->isConnected());
}

}  // namespace
}  // namespace pseudotest
}  // namespace norvex
