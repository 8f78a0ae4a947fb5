// Module accessors over stand-in modules registered at the module seam:
// creation by path, parameter paths and the command log lines, the repeat
// filter, reading results after the module finished, module handlers of the
// path registry, and failures of the module threads and sets.

#include "DataServerProcess.hpp"
#include "LogRecorder.hpp"
#include "ModuleSeams.hpp"
#include "PageFixture.hpp"
#include "TestModule.hpp"
#include "VQAPIException.hpp"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <chrono>
#include <fstream>
#include <future>

namespace norvex {
namespace test {
namespace {

const char* const kNames[] = {"sweep", "zoomFFT", "trigger", "pllAdvisor", "pidAdvisor", "devicesettings"};

// A test module whose new-data flag and finished state the test sets.
class StandInImpl : public TestModuleImpl {
public:
  using TestModuleImpl::TestModuleImpl;
  // With finishDuringRead, the module finishes as the reader asks for its
  // time stamp: a read that began while it ran.
  bool getTimeStamp(std::uint64_t&) override {
    if (finishDuringRead.exchange(false)) finished_i = true;
    return newData.exchange(false);
  }
  void setFinished(bool finished) { finished_i = finished; }
  // While held, the module hands its results over only once released, as a
  // running module does at its thread's next step: a read that waits for
  // them waits (at most 60 s), one that must not wait is told to come back.
  void readSpecifics(DAQNodeTree& tree) override {
    {
      boost::unique_lock<boost::mutex> lock(holdMutex_i);
      holdCondition_i.wait_for(lock, boost::chrono::seconds(60), [this] { return !held_i; });
    }
    handOver(tree);
  }
  bool readSpecificsWithoutWaiting(DAQNodeTree& tree) override {
    {
      const boost::lock_guard<boost::mutex> lock(holdMutex_i);
      if (held_i) return false;
    }
    handOver(tree);
    return true;
  }
  void hold() {
    const boost::lock_guard<boost::mutex> lock(holdMutex_i);
    held_i = true;
  }
  void release() {
    {
      const boost::lock_guard<boost::mutex> lock(holdMutex_i);
      held_i = false;
    }
    holdCondition_i.notify_all();
  }
  // Sets a parameter (by its key, "/rate") as the module's own thread does
  // (an advisor its results).
  void setOwnParameter(const std::string& key, double value) {
    const boost::lock_guard<boost::mutex> lock(paramMutex_i);
    std::dynamic_pointer_cast<ModuleParamDouble>(params_i.at(key))->set(value);
  }
  // The status a set of `path` on the module's own connection fails with;
  // 0 when it does not fail.
  std::uint32_t setFailure(const std::string& path) {
    try {
      connection_i.setDouble(path, 1.0);
    } catch (const VQAPIException& e) {
      return static_cast<std::uint32_t>(e.status());
    }
    return 0;
  }
  std::atomic<bool> newData{false};
  std::atomic<bool> finishDuringRead{false};
  // Hands nothing over, as the advisors, whose results are parameters.
  std::atomic<bool> parametersOnly{false};

private:
  void handOver(DAQNodeTree& tree) {
    if (!parametersOnly) TestModuleImpl::readSpecifics(tree);
  }
  boost::mutex holdMutex_i;
  boost::condition_variable holdCondition_i;
  bool held_i = false;
};

class StandIn : public DAQModule<StandInImpl> {
public:
  StandIn(const ModuleArgs& args, const std::string& name)
      : DAQModule(
            std::make_shared<StandInImpl>(name, *args.carrier, args.host, args.port, args.level, args.sessionName)) {}
  StandInImpl& impl() { return *module(); }
};

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

vqNodePtr doubleNode(std::uint64_t timestamp, double value) {
  auto node = std::make_shared<vqData<CoreDouble>>(true);
  node->chunks().push_back(std::make_shared<vqDataChunk<CoreDouble>>());
  node->chunks().back()->timestamp = timestamp;
  node->chunks().back()->samples.push_back(CoreDouble{timestamp, value});
  return node;
}

double newestOf(const DAQNodeTree& results, const std::string& key) {
  const auto found = results.find(key);
  if (found == results.end() || !found->second || found->second->empty()) return -1;
  return found->second->toDouble();
}

class ModuleAccessors : public ::testing::Test {
protected:
  // Each module opens a connection of its own to the data server.
  static void SetUpTestSuite() { server_s = std::make_unique<DataServerProcess>(VQ_DATASERVER_PATH); }
  static void TearDownTestSuite() { server_s.reset(); }

  void SetUp() override {
    for (const char* name : kNames) {
      registerModuleMaker(name, [this, name](const ModuleArgs& args) -> std::shared_ptr<DAQBase> {
        made_i.push_back(name);
        args_i = args;
        auto module = std::make_shared<StandIn>(args, name);
        modules_i.push_back(module);
        return module;
      });
    }
    logFile_i = testing::TempDir() + "module_log_" + std::to_string(::getpid()) + ".txt";
    s_i.connection.logOn(0x1, logFile_i, 0);
  }
  void TearDown() override {
    for (const char* name : kNames) registerModuleMaker(name, nullptr);
    std::remove(logFile_i.c_str());
  }
  // The module's lines of the command log (the telnet syntax writes them as
  // comments), and the number of creation lines.
  std::vector<std::string> logLines(int* created = nullptr) {
    std::ifstream in(logFile_i);
    std::vector<std::string> lines;
    const std::string module = "# module ";
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(module, 0) == 0) lines.push_back(line.substr(module.size()));
      if (created != nullptr && line.rfind("# Starting module sweep", 0) == 0) ++*created;
    }
    return lines;
  }
  std::shared_ptr<ModuleAccessorBase> accessor(const std::string& path) {
    auto made = std::make_shared<ModuleAccessorBase>(s_i.context, path);
    s_i.modules.registerModule(made);
    return made;
  }
  // A running advisor of tab1, whose results are all parameters, with its
  // stand-in in `module`.
  std::shared_ptr<ModuleAccessorBase> runningAdvisor(StandInImpl*& module) {
    auto advisor = accessor("/module/tab1/pidAdvisor");
    module = &modules_i.back()->impl();
    module->parametersOnly = true;
    advisor->start();
    advisor->execute();
    return advisor;
  }
  // A subscriber of `path` with values of `type`, as a page field.
  std::shared_ptr<Recorder> field(const std::string& path, const char* type) {
    auto made = std::make_shared<Recorder>(&s_i.context, type);
    made->addPath(path);
    made->activateSubscriptions();
    return made;
  }
  // The module changes a parameter of its own; an update reads it.
  void moduleSets(StandInImpl& module, const std::string& key, double value) {
    module.setOwnParameter(key, value);
    module.newData = true;
    s_i.update();
  }

  static std::unique_ptr<DataServerProcess> server_s;
  PageSession s_i{server_s->port()};
  std::vector<std::string> made_i;
  std::vector<std::shared_ptr<StandIn>> modules_i;
  ModuleArgs args_i;
  std::string logFile_i;
};

std::unique_ptr<DataServerProcess> ModuleAccessors::server_s;

// A module talks to the data server over a connection of its own: made
// while the session's connection refuses sets (a view-only session), it
// refuses them as well, whichever kind it is; otherwise it does not.
TEST_F(ModuleAccessors, AModuleOfASessionThatRefusesSetsRefusesThemAsWell) {
  int tab = 0;
  for (const bool refused : {true, false}) {
    s_i.connection.refuseSets(refused);
    for (const char* name : kNames) {
      SCOPED_TRACE(std::string(name) + (refused ? ", sets refused" : ", sets allowed"));
      accessor("/module/tab" + std::to_string(++tab) + "/" + name);
      const std::uint32_t status = modules_i.back()->impl().setFailure("/dev0/oscs/0/freq");
      EXPECT_EQ(status == VQ_RESULT_READ_ONLY, refused) << std::hex << status;
    }
  }
}

TEST_F(ModuleAccessors, CreationByPath) {
  const auto sweep = accessor("/module/tab3/sweep");
  EXPECT_EQ(sweep->paramOffset(), 13u);
  EXPECT_EQ(args_i.timeout, 100);
  EXPECT_EQ(args_i.sessionName, "session0");
  accessor("/module/tab1/trigger");
  EXPECT_EQ(args_i.bufferSize, 2.0);

  try {
    ModuleAccessorBase scope(s_i.context, "/module/tab3/scope");
    ADD_FAILURE() << "no error";
  } catch (const VQAPIException& e) {
    EXPECT_NE(std::string(e.what()).find("Illegal module path '/module/tab3/scope'."), std::string::npos);
  }
  try {
    accessor("/module/tab3/sweep");
    ADD_FAILURE() << "no error";
  } catch (const VQAPIException& e) {
    EXPECT_NE(std::string(e.what()).find("Module with module path /module/tab3/sweep is already registered."),
              std::string::npos);
  }
  EXPECT_EQ(s_i.modules.modules().at("/module/tab3/sweep"), sweep) << "the first stays";
}

// A tab id is free text: only the path's last level names the module, and the
// parameter paths start there.
TEST_F(ModuleAccessors, TheLastLevelNamesTheModuleWhateverTheTabId) {
  struct Case {
    const char* path;
    const char* made;
  };
  const Case cases[] = {
      {"/module/sweep1/sweep", "sweep"},           {"/module/trigger2/trigger", "trigger"},
      {"/module/sweeptrigger/trigger", "trigger"}, {"/module/zoomFFTsweep/zoomFFT", "zoomFFT"},
      {"/module/tab1/pidAdvisor", "pidAdvisor"},
  };
  for (const Case& c : cases) {
    made_i.clear();
    const auto made = accessor(c.path);
    EXPECT_EQ(made_i, std::vector<std::string>{c.made}) << c.path;
    const std::string path = c.path;
    EXPECT_EQ(made->paramOffset(), path.rfind('/') + 1) << c.path;
    made->setInt(path + "/count", 7);
  }
  const std::vector<std::string> lines = logLines();
  for (const Case& c : cases) {
    EXPECT_TRUE(contains(lines, std::string("set ") + c.made + "/count 7")) << c.path << ": the module took the set";
  }

  for (const char* path : {"/module/zoomFFTtrigger/x", "/module/sweep1/x", "/module/tab/sweep/"}) {
    made_i.clear();
    try {
      ModuleAccessorBase wrong(s_i.context, path);
      ADD_FAILURE() << path << ": no error";
    } catch (const VQAPIException& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("Illegal module path '") + path + "'."), std::string::npos);
    }
    EXPECT_TRUE(made_i.empty()) << path;
  }
}

TEST_F(ModuleAccessors, LogLinesAndTheRepeatFilter) {
  const auto sweep = accessor("/module/tab3/sweep");
  sweep->setInt("/module/tab3/sweep/count", 1000);
  sweep->setDouble("/module/tab3/sweep/rate", 2.5);
  sweep->setString("/module/tab3/sweep/save/directory", "/tmp");
  for (int n = 0; n < 2; ++n) {
    sweep->finish();
    sweep->unsubscribe("*");
  }
  sweep->subscribe("/vq/clockbase");
  sweep->finish();
  sweep->unsubscribe("*");
  sweep->progress();
  sweep->finished();
  sweep->stopped();
  int created = 0;
  EXPECT_EQ(logLines(&created), (std::vector<std::string>{
                                    "set sweep/count 1000",
                                    "set sweep/rate 2.5000000",
                                    "set sweep/save/directory /tmp",
                                    "finish",
                                    "unsubscribe *",
                                    "subscribe /vq/clockbase",
                                    "finish",
                                    "unsubscribe *",
                                }));
  EXPECT_EQ(created, 1);
}

TEST_F(ModuleAccessors, ReadsResultsOnceMoreAfterTheModuleFinished) {
  const auto sweep = accessor("/module/tab3/sweep");
  auto node = std::make_shared<vqData<CoreDouble>>(true);
  node->chunks().push_back(std::make_shared<vqDataChunk<CoreDouble>>());
  node->chunks().back()->timestamp = 5;
  node->chunks().back()->samples.push_back(CoreDouble{5, 1.25});
  modules_i[0]->impl().putResult("/result", node);

  StandInImpl& module = modules_i[0]->impl();
  std::vector<std::string> changed;
  sweep->read(changed);
  EXPECT_TRUE(contains(changed, "/module/tab3/sweep/result"));
  changed.clear();
  sweep->read(changed);
  EXPECT_TRUE(changed.empty()) << "once only";

  // Running: only results whose time stamp advanced.
  sweep->execute();
  module.newData = true;
  sweep->read(changed);
  EXPECT_TRUE(contains(changed, "/module/tab3/sweep/result"));
  changed.clear();
  module.newData = true;
  sweep->read(changed);
  EXPECT_FALSE(contains(changed, "/module/tab3/sweep/result"));
  auto newer = std::make_shared<vqData<CoreDouble>>(true);
  newer->chunks().push_back(std::make_shared<vqDataChunk<CoreDouble>>());
  newer->chunks().back()->timestamp = 7;
  newer->chunks().back()->samples.push_back(CoreDouble{7, 1.25});
  module.putResult("/result", newer);
  module.newData = true;
  sweep->read(changed);
  EXPECT_TRUE(contains(changed, "/module/tab3/sweep/result"));
  EXPECT_FALSE(sweep->finishedAtLastRead());
  // A device started anew counts from its start again: results stamped
  // before the last ones are new ones too.
  auto anew = std::make_shared<vqData<CoreDouble>>(true);
  anew->chunks().push_back(std::make_shared<vqDataChunk<CoreDouble>>());
  anew->chunks().back()->timestamp = 2;
  anew->chunks().back()->samples.push_back(CoreDouble{2, 1.25});
  module.putResult("/result", anew);
  module.newData = true;
  changed.clear();
  sweep->read(changed);
  EXPECT_TRUE(contains(changed, "/module/tab3/sweep/result")) << "the results of a device started anew";

  // Finished during a read: not that read's results are the last, but those
  // of the next, which reports them again.
  module.newData = true;
  module.finishDuringRead = true;
  changed.clear();
  sweep->read(changed);
  EXPECT_TRUE(sweep->finished());
  EXPECT_FALSE(sweep->finishedAtLastRead());
  changed.clear();
  sweep->read(changed);
  EXPECT_TRUE(sweep->finishedAtLastRead());
  EXPECT_TRUE(contains(changed, "/module/tab3/sweep/result")) << "the tab hears of the last results";
  changed.clear();
  sweep->read(changed);
  EXPECT_TRUE(sweep->finishedAtLastRead());
  EXPECT_TRUE(changed.empty());
  sweep->execute();
  EXPECT_FALSE(sweep->finishedAtLastRead()) << "a new run has read nothing yet";

  // A module handler takes its value from the result tree.
  auto owner = std::make_shared<Recorder>(&s_i.context, "double");
  owner->addPath("/module/tab3/sweep/result");
  owner->activateSubscriptions();
  s_i.update();
  EXPECT_EQ(s_i.paths.getDouble("/module/tab3/sweep/result"), 1.25);
  EXPECT_EQ(owner->calls.size(), 1u);

  // A stopped module leaves the container; its handlers keep working.
  sweep->stop();
  s_i.update();
  EXPECT_EQ(s_i.modules.modules().count("/module/tab3/sweep"), 0u);
  EXPECT_FALSE(s_i.paths.addHandler("/module/tab3/sweep/other", "int"));
  EXPECT_EQ(s_i.paths.getDouble("/module/tab3/sweep/result"), 1.25);
}

// The page's poll reads every module of the session; a running module that
// has not handed its results over yet must not hold it. What the user set
// meanwhile is read at that poll, and results asked for while the module ran
// are never taken for its last ones.
TEST_F(ModuleAccessors, ARunningModuleThatHasNotHandedOverHoldsNoPoll) {
  const auto sweep = accessor("/module/tab3/sweep");
  StandInImpl& module = modules_i[0]->impl();
  sweep->start();
  sweep->execute();
  module.putResult("/result", doubleNode(5, 1.25));
  module.newData = true;
  auto owner = std::make_shared<Recorder>(&s_i.context, "double");
  owner->addPath("/module/tab3/sweep/result");
  owner->activateSubscriptions();
  s_i.update();
  ASSERT_EQ(s_i.paths.getDouble("/module/tab3/sweep/result"), 1.25);
  const std::vector<std::string> first = owner->calls;
  s_i.update();
  ASSERT_EQ(owner->calls, first) << "nothing new, nothing heard";
  owner->calls.clear();
  module.putResult("/result", doubleNode(6, 1.5));
  module.newData = true;
  module.hold();

  auto poll = std::async(std::launch::async, [this] { s_i.update(); });
  const bool answered = poll.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  module.release();
  poll.get();
  ASSERT_TRUE(answered) << "the poll waited for the module's hand-over";
  EXPECT_TRUE(owner->calls.empty()) << "nothing handed over yet";
  EXPECT_EQ(s_i.paths.getDouble("/module/tab3/sweep/result"), 1.25);

  // Still held: a user's set is in the results of the next poll.
  module.hold();
  sweep->setDouble("/module/tab3/sweep/rate", 5.0);
  s_i.update();
  EXPECT_EQ(newestOf(sweep->results(), "/rate"), 5.0) << "the parameter is read while the results wait";
  EXPECT_TRUE(owner->calls.empty());

  // Handed over: a later poll takes the results without being asked anew
  // (the module reports no new data any more).
  module.putResult("/result", doubleNode(7, 2.5));
  module.release();
  s_i.update();
  EXPECT_EQ(owner->calls.size(), 1u);
  EXPECT_EQ(s_i.paths.getDouble("/module/tab3/sweep/result"), 2.5);

  // Asked for while running, taken after the module finished: not its last
  // results, the next read takes those and reports every path.
  std::vector<std::string> changed;
  module.hold();
  module.newData = true;
  sweep->read(changed);
  module.setFinished(true);
  module.release();
  changed.clear();
  sweep->read(changed);
  EXPECT_FALSE(sweep->finishedAtLastRead()) << "asked for while the module ran";
  changed.clear();
  sweep->read(changed);
  EXPECT_TRUE(sweep->finishedAtLastRead());
  EXPECT_TRUE(contains(changed, "/module/tab3/sweep/result")) << "the tab hears of the last results";
}

// A module whose results are all parameters (the advisors) hands nothing
// over: each read adds what changed to what the page holds, so a result it
// computed earlier stays beside a change the user made since.
TEST_F(ModuleAccessors, ResultsOfParametersStayBesideAChangeMadeSince) {
  const auto advisor = accessor("/module/tab1/pidAdvisor");
  StandInImpl& module = modules_i[0]->impl();
  module.parametersOnly = true;
  advisor->execute();
  std::vector<std::string> changed;
  module.newData = true;
  advisor->read(changed);

  module.setOwnParameter("/rate", 2.0);
  module.newData = true;
  changed.clear();
  advisor->read(changed);
  EXPECT_TRUE(contains(changed, "/module/tab1/pidAdvisor/rate"));
  EXPECT_EQ(newestOf(advisor->results(), "/rate"), 2.0);

  advisor->setInt("/module/tab1/pidAdvisor/count", 4);
  module.newData = true;
  changed.clear();
  advisor->read(changed);
  EXPECT_EQ(changed, std::vector<std::string>{"/module/tab1/pidAdvisor/count"});
  EXPECT_EQ(newestOf(advisor->results(), "/count"), 4.0) << "the user's change";
  EXPECT_EQ(newestOf(advisor->results(), "/rate"), 2.0) << "the module's earlier result stays";
}

// What the page sets on a module parameter is what it shows at once: the
// module's results hold the value it had until a read after the set, which
// an idle module does not make. A later change of the module's own is shown,
// and a set the module refuses leaves the value held.
TEST_F(ModuleAccessors, AParameterSetFromThePageShowsAtOnce) {
  StandInImpl* stand = nullptr;
  const auto advisor = runningAdvisor(stand);
  StandInImpl& module = *stand;
  const std::string rate = "/module/tab1/pidAdvisor/rate";
  const std::string count = "/module/tab1/pidAdvisor/count";
  const auto owner = field(rate, "double");
  // Text fields, as the page binds some: the module refuses text for a count.
  const auto text = field(count, "string");
  moduleSets(module, "/rate", 2.0);
  ASSERT_EQ(s_i.paths.getDouble(rate), 2.0);
  ASSERT_EQ(newestOf(advisor->results(), "/rate"), 2.0);

  std::vector<double> heard;
  owner->onChange = [&](const std::string& path) { heard.push_back(s_i.paths.getDouble(path)); };
  s_i.paths.set(rate, 3.0);
  s_i.update();
  EXPECT_EQ(heard, std::vector<double>{3.0}) << "the module has read nothing new yet";
  EXPECT_EQ(s_i.paths.getDouble(rate), 3.0);
  module.newData = true;
  s_i.update();
  EXPECT_EQ(newestOf(advisor->results(), "/rate"), 3.0);
  EXPECT_EQ(s_i.paths.getDouble(rate), 3.0);

  moduleSets(module, "/rate", 4.0);
  EXPECT_EQ(s_i.paths.getDouble(rate), 4.0) << "the module's own change";

  LogRecorder log;
  const std::string held = s_i.paths.getString(count);
  s_i.paths.set(count, std::string("7"));
  s_i.update();
  EXPECT_EQ(s_i.paths.getString(count), held) << "refused";
  EXPECT_FALSE(log.startingWith(logging::warning, "Ignored error during set").empty());
}

// An update reads the modules first, then calls back path by path: a
// callback of an earlier path (a mode the user chose that fixes a parameter)
// sets a module parameter after that read. The value the read brought dates
// from before the set and must not undo it; the next read shows the set, and
// a change of the module's own made after it is shown.
TEST_F(ModuleAccessors, ASetMadeByACallbackStandsOverWhatThatUpdatesReadBrought) {
  StandInImpl* stand = nullptr;
  const auto advisor = runningAdvisor(stand);
  StandInImpl& module = *stand;
  const std::string rate = "/module/tab1/pidAdvisor/rate";
  const std::string mode = "/local/tab1/mode";
  const auto owner = field(rate, "double");
  const auto chooser = field(mode, "int");
  moduleSets(module, "/rate", 2.0);
  ASSERT_EQ(s_i.paths.getDouble(rate), 2.0);

  std::vector<double> heard;
  owner->onChange = [&](const std::string& path) { heard.push_back(s_i.paths.getDouble(path)); };
  chooser->onChange = [&](const std::string&) { s_i.paths.set(rate, 50.0); };
  // The module's own change, then the user's choice, both before one update.
  module.setOwnParameter("/rate", 0.0);
  s_i.paths.set(mode, std::int64_t(1));
  module.newData = true;
  s_i.update();
  ASSERT_EQ(newestOf(advisor->results(), "/rate"), 0.0) << "the read came before the callback";
  EXPECT_EQ(s_i.paths.getDouble(rate), 50.0);
  EXPECT_EQ(heard, std::vector<double>{50.0});
  module.newData = true;
  s_i.update();
  EXPECT_EQ(newestOf(advisor->results(), "/rate"), 50.0);
  EXPECT_EQ(s_i.paths.getDouble(rate), 50.0);

  moduleSets(module, "/rate", 4.0);
  EXPECT_EQ(s_i.paths.getDouble(rate), 4.0) << "the module's own change after the set";
}

// A set from the page marks the result its handler holds as seen; what the
// module holds afterwards is still what the page shows: the module's own
// change right after the set (back to the value that result held, or to
// another), in the same step as the next read or later, and each session's
// module keeps its own value whatever another session sets on the same path.
TEST_F(ModuleAccessors, AfterASetThePageShowsWhatTheModuleHolds) {
  StandInImpl* stand = nullptr;
  const auto advisor = runningAdvisor(stand);
  StandInImpl& module = *stand;
  const std::string rate = "/module/tab1/pidAdvisor/rate";
  const auto owner = field(rate, "double");
  const auto holds = [](ModuleAccessorBase& accessor) {
    DAQNodeTree tree;
    accessor.daqModule()->get(accessor.daqModule()->getName() + "/rate", tree);
    return tree.empty() ? -1.0 : tree.begin()->second->toDouble();
  };
  moduleSets(module, "/rate", 2.0);
  ASSERT_EQ(s_i.paths.getDouble(rate), 2.0);

  const struct {
    const char* what;
    double set;
    double own;       // the module's own value right after the set
    bool readBefore;  // an update reads the set before the module's change
  } cases[] = {
      {"back to what the held result says, before any read", 5.0, 2.0, false},
      {"to another value, before any read", 6.0, 7.0, false},
      {"back to the value before, after a read of the set", 8.0, 7.0, true},
      {"to another value, after a read of the set", 9.0, 1.5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    s_i.paths.set(rate, c.set);
    s_i.update();
    EXPECT_EQ(s_i.paths.getDouble(rate), c.set);
    if (c.readBefore) {
      module.newData = true;
      s_i.update();
      ASSERT_EQ(s_i.paths.getDouble(rate), c.set);
    }
    moduleSets(module, "/rate", c.own);
    EXPECT_EQ(holds(*advisor), c.own);
    EXPECT_EQ(s_i.paths.getDouble(rate), c.own) << "the module's own change";
    module.newData = true;
    s_i.update();
    EXPECT_EQ(s_i.paths.getDouble(rate), c.own) << "and at the next read";
  }

  // A second page's session has a module of its own on the same path.
  PageSession second{server_s->port()};
  const auto secondAdvisor = std::make_shared<ModuleAccessorBase>(second.context, "/module/tab1/pidAdvisor");
  second.modules.registerModule(secondAdvisor);
  StandInImpl& secondModule = modules_i.back()->impl();
  secondModule.parametersOnly = true;
  secondAdvisor->start();
  secondAdvisor->execute();
  const auto secondField = std::make_shared<Recorder>(&second.context, "double");
  secondField->addPath(rate);
  secondField->activateSubscriptions();
  const double first = s_i.paths.getDouble(rate);
  second.paths.set(rate, 42.0);
  second.update();
  secondModule.newData = true;
  second.update();
  module.newData = true;
  s_i.update();
  EXPECT_EQ(second.paths.getDouble(rate), 42.0);
  EXPECT_EQ(holds(*secondAdvisor), 42.0);
  EXPECT_EQ(s_i.paths.getDouble(rate), first) << "the first page's module was not set";
  EXPECT_EQ(holds(*advisor), first);
  s_i.paths.set(rate, 3.0);
  s_i.update();
  secondModule.setOwnParameter("/rate", 4.0);
  secondModule.newData = true;
  second.update();
  module.newData = true;
  s_i.update();
  EXPECT_EQ(s_i.paths.getDouble(rate), 3.0);
  EXPECT_EQ(holds(*advisor), 3.0);
  EXPECT_EQ(second.paths.getDouble(rate), 4.0);
  secondField->deactivateSubscriptions();
}

TEST_F(ModuleAccessors, FailuresOfSetsAndModuleThreads) {
  LogRecorder log;
  const auto sweep = accessor("/module/tab3/sweep");
  sweep->setInt("/module/tab3/sweep/nothing", 1);
  EXPECT_EQ(log.startingWith(logging::warning, "Ignored error during set"),
            std::vector<std::string>{"Ignored error during set on module with path /module/tab3/sweep/nothing"});
  EXPECT_TRUE(logLines().empty()) << "a failed set is not logged";
  EXPECT_EQ(sweep->module()->listSignals("/dev1/x").size(), modules_i[0]->listSignals("/dev1/x").size());

  ASSERT_TRUE(s_i.carrier.deposit(std::make_exception_ptr(VQException("module thread failed"))));
  const auto other = accessor("/module/tab4/zoomFFT");
  EXPECT_THROW(other->setInt("/module/tab4/zoomFFT/count", 1), VQException) << "any accessor of the session";
}

}  // namespace
}  // namespace test
}  // namespace norvex
