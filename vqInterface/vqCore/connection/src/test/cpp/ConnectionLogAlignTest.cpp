// The command log of a connection (which calls reach it, the header once per
// connection, the file switches) and the alignment of demodulator nodes.
// Neither needs a server: a connection that is not open still logs. And the
// node property lookups every connection answers.

#include "DAQConnection.hpp"
#include "FormatDouble.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

// A file that is missing or cannot be opened gives an empty string instead of an error, so callers
// see no difference between an absent file and an empty one.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The process id keeps test processes running at the same time apart. Within one process the same
// name gives the same path again, so each test removes its files when done.
std::string tempPath(const std::string& name) {
  return testing::TempDir() + "conn_" + std::to_string(::getpid()) + "_" + name;
}

// The connections in these tests are never opened, so the calls may throw after they have logged.
// What matters is the log entry they leave. An exception not derived from std::exception still
// ends the test.
void ignoreFailure(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception&) {
  }
}

TEST(ConnectionLog, OneLinePerCallTheMaskLetsThrough) {
  using Call = std::function<void(DAQConnection&)>;
  // The lambdas in the table capture these two by reference, so they are declared ahead of it and
  // outlive it.
  std::vector<std::uint8_t> bytes;
  DAQNodeTree tree;
  const struct Case {
    const char* what;
    // The mask picks calls by kind: 0x100 lets getDouble through, while 0x200 keeps the same call
    // out of the log.
    std::uint32_t mask;
    bool suspended;
    Call call;
    std::string line;  // empty: nothing logged
  } cases[] = {
      {"get", 0x100, false, [](DAQConnection& c) { c.getDouble("/dev1/x"); }, "vqDAQ('getDouble', '/dev1/x');"},
      {"another code", 0x200, false, [](DAQConnection& c) { c.getDouble("/dev1/x"); }, ""},
      {"suspended", 0x100, true, [](DAQConnection& c) { c.getDouble("/dev1/x"); }, ""},
      {"set", 1, false, [](DAQConnection& c) { c.setDouble("/dev1/y", 1.5); },
       "vqDAQ('setDouble', '/dev1/y', " + formatDouble(1.5) + ");"},
      {"asynchronous set", 1, false, [](DAQConnection& c) { c.asyncSetDouble("/dev1/y", 2); },
       "vqDAQ('setDouble', '/dev1/y', " + formatDouble(2) + ");"},
      {"bytes", 4, false,
       [](DAQConnection& c) { c.setByte("/dev1/b", reinterpret_cast<const std::uint8_t*>("ab"), 2); },
       "vqDAQ('setByte', '/dev1/b', 'ab');"},
      {"byte get", 0x400, false, [&](DAQConnection& c) { c.getByte("/dev1/b", bytes); },
       "vqDAQ('getByte', '/dev1/b');"},
      {"listing", 0x10000, false,
       [](DAQConnection& c) {
         std::vector<std::string> paths;
         c.listNodes("/dev1", 3, paths);
       },
       "vqDAQ('listNodes', '/dev1', " + formatDouble(3) + ");"},
      {"poll", 0x400000, false, [&](DAQConnection& c) { c.poll(0.5, 100, tree, 0, 1); },
       "vqDAQ('poll', " + formatDouble(0.5) + ", 100);"},
      {"single poll", 0x200000, false, [](DAQConnection& c) { c.pollEvent(250); }, "vqDAQ('pollEvent', 250);"},
      // Not open: these return or fail before logging.
      {"update", 0xFFFFFFFF, false, [](DAQConnection& c) { c.update(); }, ""},
      {"device connect", 0xFFFFFFFF, false, [](DAQConnection& c) { c.connectDevice("dev1", "1GbE", ""); }, ""},
      {"sync", 0xFFFFFFFF, false, [](DAQConnection& c) { c.sync(); }, ""},
      {"echo", 0xFFFFFFFF, false, [](DAQConnection& c) { c.echoDevice("dev1"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = tempPath("gate.m");
    // A new connection for each case, so no header state or last entry carries over from the case
    // before.
    DAQConnection conn("127.0.0.1", 1, VQ_API_VERSION_5);
    // The last argument picks the syntax: 1 writes vqDAQ('...'); lines, 2 writes daq. calls, and 3
    // is refused.
    conn.logOn(c.mask, file, 1);
    // Suspended after logOn with a mask that does match, so the missing line comes from the
    // suspension and not from the mask.
    if (c.suspended) conn.suspendApiLogging();
    ignoreFailure([&] { c.call(conn); });
    std::string entry;
    conn.getLastLogEntry(entry);
    EXPECT_EQ(entry, c.line);
    // The same string goes in again, still holding the line just read. The second call has to
    // clear it, not merely leave it alone.
    conn.getLastLogEntry(entry);
    EXPECT_EQ(entry, "") << "handed over once";
    // Logging ends before the file is read back, so the check sees the finished file.
    conn.logOff();
    const std::string written = readFile(file);
    if (c.line.empty()) {
      EXPECT_EQ(written, "") << "no header without a line";
    } else {
      // rfind with position 0 can match at the very start alone, which makes this a test for a
      // prefix.
      EXPECT_EQ(written.rfind("function vqHttp(host, port)\n", 0), 0u) << written;
      // Compares the tail of the file, the line plus its newline. For vqDAQ('pollEvent', 250);
      // that is 24 + 1 = 25 characters.
      EXPECT_EQ(written.substr(written.size() - c.line.size() - 1), c.line + "\n");
    }
    // The next case logs to the same path and must not find this case's text there.
    std::remove(file.c_str());
  }
}

TEST(ConnectionLog, EachLogFileStartsWithItsHeader) {
  const std::string first = tempPath("first.py");
  const std::string second = tempPath("second.py");
  DAQConnection conn("127.0.0.1", 1, VQ_API_VERSION_5);
  conn.logOn(0x100, first, 2);
  ignoreFailure([&] { conn.getDouble("/dev1/a"); });
  // A second file name is ignored while the first is open.
  conn.logOn(0x100, second, 2);
  ignoreFailure([&] { conn.getDouble("/dev1/b"); });
  conn.logOff();
  // After logOff every call still becomes the last entry.
  ignoreFailure([&] { conn.getInt("/dev1/c"); });
  std::string entry;
  conn.getLastLogEntry(entry);
  // The entry keeps the syntax chosen by the earlier logOn, although logging is off by now.
  EXPECT_EQ(entry, "daq.getInt('/dev1/c')");
  conn.logOn(0x100, second, 2);
  ignoreFailure([&] { conn.getDouble("/dev1/d"); });
  conn.logOff();

  const std::string one = readFile(first);
  // The two lines must follow each other directly: the second logOn neither switched the file nor
  // wrote another header between them.
  EXPECT_NE(one.find("daq.getDouble('/dev1/a')\ndaq.getDouble('/dev1/b')\n"), std::string::npos) << one;
  // A new file is a script of its own: it starts with the header, which
  // connects to this connection's server.
  const std::string two = readFile(second);
  EXPECT_EQ(two.find("#import time\nimport norvex.vqPython as vq\n"), 0u) << two;
  // The call on /dev1/d comes straight after the header's last line, so the getInt made while
  // logging was off did not reach this file.
  EXPECT_NE(two.find("\ndaq = vq.vqDAQServer('127.0.0.1', 1)\ndaq.getDouble('/dev1/d')\n"), std::string::npos) << two;
  EXPECT_EQ(one.find("daq = vq.vqDAQServer("), one.rfind("daq = vq.vqDAQServer(")) << "one header in the first file";

  // A refused syntax leaves the mask set.
  DAQConnection other("127.0.0.1", 1, VQ_API_VERSION_5);
  try {
    other.logOn(0x100, first, 3);
    // Reached when logOn returns without throwing. The macro records a failure and does not throw,
    // so the handler below plays no part in it.
    ADD_FAILURE() << "syntax 3 was taken";
  } catch (const VQException& e) {
    EXPECT_STREQ(e.what(), "Illegal format type for logger.");
  }
  ignoreFailure([&] { other.getDouble("/dev1/e"); });
  // The string still holds the getInt line from above, so a call that wrote nothing here would
  // fail the comparison.
  other.getLastLogEntry(entry);
  EXPECT_EQ(entry, "? /dev1/e") << "telnet syntax kept";
  try {
    DAQConnection(std::string("127.0.0.1"), 1, VQ_API_VERSION_5).logOn(1, "/nonexistent-folder/x/log.m", 1);
    ADD_FAILURE() << "opened a file in a missing folder";
  } catch (const VQException& e) {
    EXPECT_STREQ(e.what(), "Cannot open log file.");
  }
  std::remove(first.c_str());
  std::remove(second.c_str());
}

// Builds a node with one chunk of evenly spaced samples: 100, 10, 3 gives the stamps 100, 110 and
// 120. A count of 0 leaves the chunk without samples.
std::shared_ptr<vqData<vqDemodSample>> demodNode(std::uint64_t first, std::uint64_t step, int count) {
  auto node = std::make_shared<vqData<vqDemodSample>>(true);
  node->resize(1);
  for (int i = 0; i < count; ++i) {
    vqDemodSample s;
    s.timestamp = first + std::uint64_t(i) * step;
    node->latestChunk().samples.push_back(s);
  }
  return node;
}

// In the case of a start between two samples, the nodes begin at 100 and 155 with step 10. The
// first loses everything up to 150 and starts at 160; 155 lies before that, so the second starts
// at 165. Aligned nodes may thus still differ by less than one step. Without overlap, or with an
// empty node, align returns false and the first stamps stay as they were.
TEST(ConnectionAlign, DropsSamplesBeforeTheLatestFirstTimestamp) {
  const struct Case {
    const char* what;
    std::vector<std::vector<std::uint64_t>> nodes;  // first, step, count per demodulator node
    bool withScalar;
    bool aligned;
    std::vector<std::uint64_t> firsts;  // first timestamps afterwards
  } cases[] = {
      {"empty tree", {}, false, true, {}},
      {"scalar nodes only", {}, true, true, {}},
      {"one node", {{100, 10, 5}}, false, true, {100}},
      {"later start cuts the earlier node", {{100, 10, 10}, {150, 10, 3}}, true, true, {150, 150}},
      {"start between two samples", {{100, 10, 10}, {155, 10, 3}}, false, true, {160, 165}},
      {"no overlap", {{100, 10, 3}, {1000, 10, 3}}, false, false, {100, 1000}},
      {"a node without samples", {{100, 10, 3}, {0, 0, 0}}, false, false, {100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DAQConnection conn("127.0.0.1", 1, VQ_API_VERSION_5);
    DAQNodeTree tree;
    // Shares ownership with the tree, so the samples can be checked after align has cut them in
    // place.
    std::vector<std::shared_ptr<vqData<vqDemodSample>>> nodes;
    for (std::size_t i = 0; i < c.nodes.size(); ++i) {
      nodes.push_back(demodNode(c.nodes[i][0], c.nodes[i][1], int(c.nodes[i][2])));
      tree["/dev1/demods/" + std::to_string(i) + "/sample"] = nodes.back();
    }
    // A scalar node beside the demodulators must not change the result, and a tree with nothing
    // else counts as aligned.
    if (c.withScalar) {
      auto scalar = std::make_shared<vqData<CoreDouble>>(false);
      scalar->resize(1);
      tree["/dev1/a"] = scalar;
    }
    EXPECT_EQ(conn.align(tree), c.aligned);
    std::vector<std::uint64_t> firsts;
    for (const auto& node : nodes) {
      // front() on an empty vector is undefined, so a node without samples adds no entry. That is
      // why its case expects one stamp for two nodes.
      if (!node->latestChunk().samples.empty()) firsts.push_back(node->latestChunk().samples.front().timestamp);
    }
    EXPECT_EQ(firsts, c.firsts);
  }
}

// Every connection answers node property lookups from the table.
TEST(ConnectionProperties, AConnectionIsANodePropertyManager) {
  const DAQConnection conn("127.0.0.1", 1, VQ_API_VERSION_5);
  // The lookups go through the const base interface on a connection that was never opened, so they
  // need neither a server nor a change to the connection.
  const NodePropertyManagerBase& lookup = conn;
  const std::string path = "/dev8/demods/0/sample";
  EXPECT_EQ(lookup.listSignals(path),
            (std::vector<std::string>{"X", "Y", "R", "Theta", "Freq", "AuxIn1", "AuxIn2", "Dio", "Trigger"}));
  // The fallback differs from the expected text, so a lookup that finds nothing cannot pass.
  EXPECT_EQ(lookup.getPropertyString(path + ".Theta", "unit", "none"), "deg");
  // The factor turns radians into degrees, about 57.2958, so a phase of pi / 2 reads as 90.
  EXPECT_DOUBLE_EQ(lookup.getPropertyDouble(path + ".Theta", "unitScaling", 0), 180 / M_PI);
  // The display name counts from 1 while the path counts from 0: demods/0 is shown as Demodulator
  // 1.
  EXPECT_EQ(lookup.getPropertyString(path, "display", "none"), "Demodulator 1");
}

}  // namespace
}  // namespace test
}  // namespace norvex
