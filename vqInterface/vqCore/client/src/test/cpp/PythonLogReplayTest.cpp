// A command log in Python syntax is a script for the Python client: the log
// that a session of the client object writes, with the module lines the web
// server's module log adds, runs unchanged in python3 against the live data
// server and leaves the nodes the session touched as the session left them.

#include "ConnectionDevice.hpp"
#include "DAQServer.hpp"
#include "LogCommand.hpp"
#include "ModuleFixture.hpp"
#include "SkipCheck.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

namespace fs = boost::filesystem;

// The nodes the session sets, and the values it sets them to.
struct Touched {
  // Path as the device tree spells it; `read` also uses it as the map key, so two rows with the
  // same path would collapse into one entry.
  const char* path;
  double value;
  // Picks the integer calls over the double ones, for setting and for reading back. The value is
  // stored as a double either way and cast to `std::int64_t` for an integer set, so an integer row
  // needs a whole number.
  bool integer;
  // Picks the `syncSet` calls over the plain `set` ones.
  bool sync;
};
// Together the rows cover all four pairs of flags, so each of the four set calls leaves a line in
// the log. A new row also needs a different value written before the replay, or the final
// comparison proves nothing for it.
const Touched kTouched[] = {
    {"/dev0/demods/1/timeconstant", 0.0125, false, false},
    {"/dev0/demods/1/order", 5, true, false},
    {"/dev0/demods/1/rate", 1234, false, false},
    {"/dev0/oscs/1/freq", 54321.25, false, true},
    {"/dev0/demods/1/harmonic", 3, true, true},
};

// The device and server processes are static because starting them is shared by the whole suite,
// while the home directory object is made anew for each test.
class PythonLogReplay : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The failure text is only kept here; the test asserts that it is empty before it uses the
    // server.
    setUpFailure_s = startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, device_s, server_s, "1000",
                                          {"--enable", "1", "--osc-freq", "100e3"});
  }
  static void TearDownTestSuite() {
    // The server goes first, in reverse of the dependency: it talks to the device, so the device
    // outlives it.
    server_s.reset();
    device_s.reset();
  }

  // Reads every touched node through the getter that fits its type and returns the values as
  // doubles, so that two states can be compared with one map comparison.
  std::map<std::string, double> read(vqDAQServer& client) {
    std::map<std::string, double> values;
    for (const Touched& t : kTouched) {
      values[t.path] = t.integer ? double(client.getInt(t.path)) : client.getDouble(t.path);
    }
    return values;
  }

  static std::unique_ptr<SimDeviceProcess> device_s;
  static std::unique_ptr<DataServerProcess> server_s;
  static std::string setUpFailure_s;
  TemporaryHome home_i;
};

std::unique_ptr<SimDeviceProcess> PythonLogReplay::device_s;
std::unique_ptr<DataServerProcess> PythonLogReplay::server_s;
std::string PythonLogReplay::setUpFailure_s;

// Module lines as the web server's module log writes them for one module.
std::string moduleLines(const LogFormater& f, const std::string& handle, const std::string& module,
                        const std::vector<std::pair<std::uint32_t, std::vector<std::string>>>& calls) {
  // The first line assigns the module to the variable `handle`; each following line is a call on
  // that variable, chosen by the command number in `call.first`.
  std::string out = f.initModule(handle, module) + "\n";
  for (const auto& call : calls) {
    std::string line = f.cmdModule(call.first, handle);
    // The opening goes before the first argument and a separator before each later one. Two
    // arguments give opening, first, separator, second; an empty list adds nothing here, so
    // `cmdModule` and `cmdEnd` alone make up the line.
    for (std::size_t i = 0; i < call.second.size(); ++i)
      line += (i == 0 ? f.cmdBeginParam() : f.sep()) + call.second[i];
    out += line + f.cmdEnd() + "\n";
  }
  return out;
}

TEST_F(PythonLogReplay, ALoggedSessionReplayedInPythonLeavesTheSameNodes) {
#ifndef VQ_PYTHON_DIR
  VQ_SKIP_ORACLE("the Python client norvex.vqPython is not built");
#else
  ASSERT_EQ(setUpFailure_s, "") << server_s->output();
  const fs::path dir = fs::path(std::getenv("HOME"));
  const std::string log = (dir / "session.py").string();
  std::map<std::string, double> recorded;
  {
    // The inner scope ends this client before the module lines are appended to the same log file.
    vqDAQServer client("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
    client.logOn(0xFFFFFFFFu, log, 2);
    for (const Touched& t : kTouched) {
      // The four conditions exclude each other, so each row makes exactly one call: order, with
      // integer and no sync, goes through `setInt` only.
      if (t.integer && t.sync) client.syncSetInt(t.path, std::int64_t(t.value));
      if (t.integer && !t.sync) client.setInt(t.path, std::int64_t(t.value));
      if (!t.integer && t.sync) client.syncSetDouble(t.path, t.value);
      if (!t.integer && !t.sync) client.setDouble(t.path, t.value);
    }
    // Comes after the plain sets and before the first values are read back.
    client.sync();
    // From here to `logOff` the calls are made for the lines they leave in the log. Their results
    // are dropped, and none of them sets a touched node.
    client.getDouble("/dev0/demods/1/timeconstant");
    client.getInt("/dev0/demods/1/order");
    std::vector<std::uint8_t> bytes;
    client.getByte("/dev0/features/devtype", bytes);
    client.getSample("/dev0/demods/0/sample");
    client.getDioSample("/dev0/dios/0/input");
    client.getAuxInSample("/dev0/auxins/0/sample");
    std::vector<std::string> paths;
    client.listNodes("/dev0/demods/1", 0, paths);
    client.subscribe("/dev0/demods/0/sample");
    client.getAsEvent("/dev0/demods/1/rate");
    client.pollEvent(100);
    DAQNodeTree tree;
    client.poll(0.2, 100, tree, 1, 1);
    client.unsubscribe("/dev0/demods/0/sample");
    client.update();
    client.echoDevice("dev0");
    client.logOff();
    // Read after `logOff`, so these gets are not part of the script. The expected state is what
    // the server reports, not the table's values, since a device may round a setting.
    recorded = read(client);
  }
  LogFormaterPython f;
  const auto text = [&](const std::string& s) { return f.stringParam(s); };
  // Append mode keeps the session's lines ahead of these. The stream is a temporary, so it is
  // flushed and closed at the end of this statement, before the file is read below. Names and
  // string values go through `text` to become Python strings; numbers such as 99000.0000000 are
  // written bare.
  std::ofstream(log, std::ios::app) << moduleLines(f, "h", "sweep",
                                                   {{0x1, {text("sweep/device"), text("dev0")}},
                                                    {0x1, {text("sweep/start"), "99000.0000000"}},
                                                    {0x1, {text("sweep/stop"), "101000.0000000"}},
                                                    {0x1, {text("sweep/samplecount"), "3"}},
                                                    {0x10, {text("sweep/start")}},
                                                    {0x100, {text("/dev0/demods/0/sample")}},
                                                    {0x1000, {}},
                                                    {0x100000, {}},
                                                    {0x400000, {}},
                                                    {0x40000, {}},
                                                    {0x10000, {}},
                                                    {0x20000, {text("replayed")}},
                                                    {0x4000, {}},
                                                    {0x200, {text("*")}},
                                                    {0x8000, {}},
                                                    {0x200000, {}}})
                                    << moduleLines(f, "r", "trigger",
                                                   {{0x1, {text("trigger/device"), text("dev0")}}, {0x2000, {}}})
                                    << moduleLines(f, "z", "zoomFFT", {{0x1, {text("zoomFFT/device"), text("dev0")}}})
                                    << moduleLines(f, "p", "pllAdvisor", {{0x400000, {}}})
                                    << moduleLines(f, "q", "pidAdvisor", {{0x400000, {}}})
                                    << moduleLines(f, "s", "devicesettings", {{0x100000, {}}});

  // The device elsewhere before the replay.
  {
    vqDAQServer client("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
    // Each touched node is moved off its recorded value, such as order from 5 to 2 and harmonic
    // from 3 to 1. Otherwise a replay that did nothing would pass.
    client.syncSetDouble("/dev0/demods/1/timeconstant", 0.5);
    client.syncSetInt("/dev0/demods/1/order", 2);
    client.syncSetDouble("/dev0/demods/1/rate", 100);
    client.syncSetDouble("/dev0/oscs/1/freq", 1000);
    client.syncSetInt("/dev0/demods/1/harmonic", 1);
    ASSERT_NE(read(client), recorded);
  }
  std::ifstream in(log);
  std::stringstream script;
  script << in.rdbuf();
  // Shows that the module lines reached the file and that the script calls the session object
  // `daq`.
  ASSERT_NE(script.str().find("h = daq.sweep("), std::string::npos) << script.str();
  // These assignments stand directly before `timeout` in the shell line, so they hold for it and
  // for the Python it starts. Bytecode writing is off to leave the client's directory unchanged,
  // and the preload with its leak setting is added only when one is configured.
  const std::string env = std::string("PYTHONPATH='") + VQ_PYTHON_DIR + "' PYTHONDONTWRITEBYTECODE=1 " +
                          (std::string(VQ_PYTHON_PRELOAD).empty()
                               ? std::string()
                               : std::string("LD_PRELOAD='") + VQ_PYTHON_PRELOAD + "' ASAN_OPTIONS=detect_leaks=0 ");
  // A replay that hangs is ended after 120 seconds with a nonzero status. Both output streams go
  // to one file, so that a failure can show the Python traceback.
  const std::string command = "cd '" + dir.string() + "' && " + env + "timeout 120 " + VQ_PYTHON3 + " -s '" +
                              VQ_PYTHON_REPLAY + "' session.py " + std::to_string(server_s->port()) +
                              " > replay.out 2>&1";
  // Zero means that the directory change and the replay both succeeded, as `&&` passes on a failed
  // `cd`.
  const int status = std::system(command.c_str());
  std::ifstream outFile((dir / "replay.out").string());
  std::stringstream output;
  output << outFile.rdbuf();
  ASSERT_EQ(status, 0) << output.str() << "\n" << script.str();
  vqDAQServer client("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
  client.sync();
  // The comparison is exact, without a tolerance: the replay must send the same numbers for the
  // device to arrive at the same values.
  EXPECT_EQ(read(client), recorded) << script.str();
#endif
}

}  // namespace
}  // namespace test
}  // namespace norvex
