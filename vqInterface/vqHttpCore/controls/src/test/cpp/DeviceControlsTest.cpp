// The controls that need a device, on the real data server with the
// simulated instrument: the history list following a real sweeper (new
// results, colours, names and visibility back to the module, the length
// limit, clearing), the device-dependent select options, and the footer
// whose description makes every control through the backing-class table.

#include "BuiltinModules.hpp"
#include "ConnectionDevice.hpp"
#include "ControlMakers.hpp"
#include "ControlsFixture.hpp"
#include "DAQBase.hpp"
#include "DAQSamples.hpp"
#include "DataServerProcess.hpp"
#include "DeviceSelectOptions.hpp"
#include "DeviceServerSuite.hpp"
#include "HTMLFooter.hpp"
#include "HTMLHistoryList.hpp"
#include "HTMLObjectDiv.hpp"
#include "HTMLObjectEdit.hpp"
#include "HTMLObjectSelect.hpp"
#include "HTMLObjectSingleTree.hpp"
#include "HTMLObjectTree.hpp"
#include "LogRecorder.hpp"
#include "ModuleSeams.hpp"
#include "PageBuilder.hpp"
#include "PathSignalPair.hpp"
#include "ScriptedDevice.hpp"
#include "SignalChoices.hpp"
#include "WebUIConfig.hpp"

#include <gtest/gtest.h>
#include <boost/algorithm/string.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace norvex {
namespace test {
namespace {

using detail::HTMLFooter;
using detail::HTMLHistoryList;

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A plot of the figure: counts the redraws asked of it.
class PlotProbe : public HTMLObjectBase {
public:
  explicit PlotProbe(SessionContext* context) : HTMLObjectBase("plot", "none", "tab1", context) {}
  void invalidate() override { ++redraws; }
  int redraws = 0;
};

class DeviceControls : public DeviceServerSuite<DeviceControls> {
protected:
  static void SetUpTestSuite() {
    startSuite(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, "2000",
               {"--resonance", "100000,10,0.5", "--tc-limits", "1e-6,100"});
    installDefaultModuleMakers(impl::builtinModuleMakers());
  }
};

// The module's own wave properties by id.
std::map<std::uint64_t, vqWaveProperty> moduleProperties(ModuleAccessorBase& accessor) {
  DAQNodeTree tree;
  accessor.daqModule()->read(tree, true);
  std::map<std::uint64_t, vqWaveProperty> found;
  const auto history = std::dynamic_pointer_cast<vqData<vqWaveProperty>>(tree["/history"]);
  if (!history) return found;
  for (const auto& chunk : history->chunks()) {
    if (!chunk->samples.empty()) found[chunk->samples.back().id] = chunk->samples.back();
  }
  return found;
}

// For a failure message: the accessor's result paths.
std::string resultKeys(ModuleAccessorBase& accessor) {
  std::string keys;
  for (const auto& result : accessor.results()) keys += result.first + " ";
  return keys;
}

std::size_t rows(const std::string& data) {
  std::size_t count = 0;
  for (std::size_t at = data.find("<tr "); at != std::string::npos; at = data.find("<tr ", at + 1)) ++count;
  return count;
}

// The ids of the rows a reply adds to the history list, and of those it
// deletes from it.
std::set<std::string> idsIn(const std::string& data, const char* pattern) {
  std::set<std::string> ids;
  const boost::regex id(pattern);
  for (boost::sregex_iterator it(data.begin(), data.end(), id), end; it != end; ++it) ids.insert((*it)[1]);
  return ids;
}
std::set<std::string> addedRows(const std::string& reply) {
  return idsIn(dataOf(reply, "tab1sweephistorylist", "newhistoryoptions"), "<tr [^>]*id=\"(tab1-[0-9]{6})\"");
}
std::set<std::string> deletedRows(const std::string& reply) {
  return idsIn(dataOf(reply, "tab1sweephistorylist", "deletehistoryoptions"), "\"(tab1-[0-9]{6})\"");
}

// A sweeper of three points a sweep on the session `s` and the history list
// following it, with a plot that counts its redraws.
struct SweptHistory {
  explicit SweptHistory(PageSession& session) : s(session) {
    sweep->start();
    sweep->setString("/module/tab1/sweep/device", "dev0");
    sweep->setDouble("/module/tab1/sweep/start", 90000.0);
    sweep->setDouble("/module/tab1/sweep/stop", 110000.0);
    sweep->setInt("/module/tab1/sweep/samplecount", 3);
    sweep->setInt("/module/tab1/sweep/order", 4);
    sweep->setDouble("/module/tab1/sweep/averaging/tc", 5.0);
    sweep->setInt("/module/tab1/sweep/averaging/sample", 1);
    sweep->subscribe("/dev0/demods/0/sample");
    list->addPath("/local/tab1/sweep/historyview");
    list->activateSubscriptions();
    s.paths.init("/local/tab1/sweep/historyview", std::string());
    list->subscribeModule(sweep, "/module/tab1/sweep/history", "/local/tab1/sweep/historylist",
                          "/module/tab1/sweep/clearhistory", "/module/tab1/sweep/historylength");
    list->addPlot(plot);
  }
  ~SweptHistory() {
    sweep->stop();
    waitFor([&] { return sweep->stopped(); }, std::chrono::seconds(20));
  }
  SweptHistory(const SweptHistory&) = delete;
  SweptHistory& operator=(const SweptHistory&) = delete;

  // The list's update as the page's next poll reply carries it.
  std::string write() {
    ResponseBuilder builder(false);
    list->writeUpdate(builder.createResponseChunk(), builder);
    return replyText(builder);
  }
  // Runs `loops` sweeps to their end, the session taking in the results as
  // its polls do; whether the list then holds `entries` entries.
  ::testing::AssertionResult run(int loops, std::size_t entries) {
    sweep->setInt("/module/tab1/sweep/loopcount", loops);
    sweep->execute();
    const bool done = waitFor(
        [&] {
          s.update();
          return sweep->finished() && list->entries().size() == entries;
        },
        std::chrono::seconds(120));
    s.update();
    if (done) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << list->entries().size() << " entries, progress " << sweep->progress()
                                         << ", results " << resultKeys(*sweep);
  }

  PageSession& s;
  std::shared_ptr<ModuleAccessorBase> sweep = [this] {
    auto made = std::make_shared<ModuleAccessorBase>(s.context, "/module/tab1/sweep");
    s.modules.registerModule(made);
    return made;
  }();
  std::shared_ptr<HTMLHistoryList> list = std::make_shared<HTMLHistoryList>("tab1sweephistorylist", "double", "tab1",
                                                                            &s.context);
  std::shared_ptr<PlotProbe> plot = std::make_shared<PlotProbe>(&s.context);
};

TEST_F(DeviceControls, HistoryListFollowsTheSweeper) {
  PageSession s(server_s->port(), VQ_API_VERSION_5, kTreeSignalProps);
  s.connection.connect();
  SweptHistory h(s);
  const auto& sweep = h.sweep;
  const auto& list = h.list;
  const auto& plot = h.plot;
  const auto write = [&] { return h.write(); };
  const auto command = [&](const std::string& json) {
    s.paths.set("/local/tab1/sweep/historylist", json);
    s.update();
  };

  ASSERT_TRUE(h.run(3, 3));

  // Newest first; ids count on, names are numbered with the time of day.
  const auto& entries = list->entries();
  const boost::regex name("00[0-2] [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{4}");
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i]->id, "tab1-00000" + std::to_string(2 - i));
    EXPECT_EQ(entries[i]->name.substr(0, 4), "00" + std::to_string(2 - i) + " ");
    EXPECT_TRUE(boost::regex_match(entries[i]->name, name)) << entries[i]->name;
    EXPECT_EQ(entries[i]->color, detail::kHistoryEntryColor);
    if (i > 0) {
      EXPECT_GT(entries[i - 1]->waveId, entries[i]->waveId);
    }
  }
  // The module draws the newest result in the plots' colour, the others in
  // their entries' colour, and knows their names.
  auto properties = moduleProperties(*sweep);
  ASSERT_EQ(properties.size(), 3u);
  for (const auto& entry : entries) {
    const vqWaveProperty& p = properties.at(entry->waveId);
    EXPECT_EQ(p.name, entry->name);
    EXPECT_EQ(p.color, entry == entries.front() ? 0u : detail::kHistoryEntryColor) << entry->id;
  }
  const std::string first = write();
  const std::string added = dataOf(first, "tab1sweephistorylist", "newhistoryoptions");
  EXPECT_EQ(rows(added), 3u) << first;
  EXPECT_NE(added.find("id=\"tab1-000002\""), std::string::npos);
  EXPECT_NE(added.find("value=\"#7F7F7F\""), std::string::npos);
  EXPECT_EQ(write(), "") << "sent once";

  // Colour, name and visibility from the browser go to the module.
  const int redraws = plot->redraws;
  command(R"({"action":"changeColor","value":"#00ff80","rows":["tab1-000001"]})");
  EXPECT_EQ(entries[1]->color, 0xFF00FF80u);
  EXPECT_EQ(moduleProperties(*sweep).at(entries[1]->waveId).color, 0xFF00FF80u);
  EXPECT_GT(plot->redraws, redraws);
  const std::string recoloured = dataOf(write(), "tab1sweephistorylist", "replacehistoryoptions");
  EXPECT_EQ(rows(recoloured), 1u);
  EXPECT_NE(recoloured.find("background-color:#00FF80"), std::string::npos) << recoloured;

  command(R"({"action":"changeName","value":"<b>&\"x","rows":["tab1-000000","tab1-999999"]})");
  EXPECT_EQ(moduleProperties(*sweep).at(entries[2]->waveId).name, "<b>&\"x");
  EXPECT_NE(write().find("value=\"&lt;b&gt;&amp;&quot;x\""), std::string::npos) << "names are escaped";

  command(R"({"action":"activateRow","value":"1","rows":["tab1-000002","tab1-000000"]})");
  EXPECT_FALSE(entries[1]->active);
  properties = moduleProperties(*sweep);
  EXPECT_EQ(properties.at(entries[1]->waveId).status & 1u, 0u);
  EXPECT_EQ(properties.at(entries[0]->waveId).status & 1u, 1u);
  EXPECT_NE(write().find("data-vqchecked=\"false\""), std::string::npos);

  command(R"({"action":"selectRow","value":"0","rows":["tab1-000002"]})");
  ASSERT_TRUE(list->selectedEntry());
  EXPECT_EQ(list->selectedEntry()->id, "tab1-000001");

  // More than 100 queued changes are sent as one full listing.
  for (int i = 0; i <= detail::kMaxHistoryLength; ++i) {
    command(std::string(R"({"action":"changeColor","value":")") + (i % 2 == 0 ? "#010101" : "#020202") +
            R"(","rows":["tab1-000001"]})");
  }
  const std::string listing = write();
  EXPECT_EQ(rows(dataOf(listing, "tab1sweephistorylist", "historyoptions")), 3u) << listing;
  EXPECT_EQ(dataOf(listing, "tab1sweephistorylist", "replacehistoryoptions"), "<none>");

  // The length limit drops the oldest; the next write deletes their rows.
  s.paths.set("/module/tab1/sweep/historylength", std::int64_t(1));
  s.update();
  ASSERT_EQ(list->entries().size(), 1u);
  EXPECT_EQ(dataOf(write(), "tab1sweephistorylist", "deletehistoryoptions"),
            "{\"deletedOptions\": [ \"tab1-000001\",\"tab1-000000\" ] }\n");

  // Clearing empties the list and deletes what is left.
  s.paths.set("/module/tab1/sweep/clearhistory", std::int64_t(1));
  s.update();
  EXPECT_TRUE(list->entries().empty());
  EXPECT_EQ(dataOf(write(), "tab1sweephistorylist", "deletehistoryoptions"),
            "{\"deletedOptions\": [ \"tab1-000002\" ] }\n");
}

// The history length as the page sets it: a negative one is refused and
// keeps every entry; 0 drops them all and hides their results in the
// module; a result made while it is 0 never reaches the page.
TEST_F(DeviceControls, HistoryLengthsAtTheirEdges) {
  PageSession s(server_s->port(), VQ_API_VERSION_5, kTreeSignalProps);
  s.connection.connect();
  SweptHistory h(s);
  ASSERT_TRUE(h.run(2, 2));
  const std::string first = h.write();
  const std::set<std::string> shown = addedRows(first);
  ASSERT_EQ(shown.size(), 2u) << first;

  // The sweeper refuses a negative length before the list sees it.
  EXPECT_THROW(s.paths.set("/module/tab1/sweep/historylength", std::int64_t(-1)), VQException);
  s.update();
  EXPECT_EQ(h.list->entries().size(), 2u) << "a refused length removes nothing";
  EXPECT_EQ(h.write(), "");

  const std::vector<std::uint64_t> waves = {h.list->entries()[0]->waveId, h.list->entries()[1]->waveId};
  s.paths.set("/module/tab1/sweep/historylength", std::int64_t(0));
  s.update();
  EXPECT_TRUE(h.list->entries().empty());
  EXPECT_EQ(deletedRows(h.write()), shown);
  const auto properties = moduleProperties(*h.sweep);
  for (const std::uint64_t wave : waves) EXPECT_EQ(properties.at(wave).status & 1u, 0u) << wave;

  // A result made and dropped between two writes is not the page's to see.
  ASSERT_TRUE(h.run(1, 0));
  const std::string made = h.write();
  EXPECT_EQ(dataOf(made, "tab1sweephistorylist", "newhistoryoptions"), "<none>") << made;
  EXPECT_EQ(dataOf(made, "tab1sweephistorylist", "deletehistoryoptions"), "<none>") << made;
}

// A sweeper view the page does not show (another tab of its row in front)
// is not written at the polls while its sweeps go on: what the list keeps
// for the page's next look is what the page then lacks, however many
// sweeps ran, not every row made and dropped meanwhile.
TEST_F(DeviceControls, AnUnwrittenHistoryListKeepsOnlyWhatThePageLacks) {
  PageSession s(server_s->port(), VQ_API_VERSION_5, kTreeSignalProps);
  s.connection.connect();
  SweptHistory h(s);
  s.paths.set("/module/tab1/sweep/historylength", std::int64_t(2));
  s.update();

  const auto shownIds = [&] {
    std::set<std::string> ids;
    for (const auto& entry : h.list->entries()) ids.insert(entry->id);
    return ids;
  };
  // Six sweeps unseen: the page gets the two rows there are, and no delete
  // of a row it never had.
  ASSERT_TRUE(h.run(6, 2));
  const std::string first = h.write();
  const std::set<std::string> page = shownIds();
  EXPECT_EQ(addedRows(first), page) << first;
  EXPECT_EQ(dataOf(first, "tab1sweephistorylist", "deletehistoryoptions"), "<none>") << first;

  // Six more unseen: the two newest come, the two rows the page shows go.
  ASSERT_TRUE(h.run(6, 2));
  const std::string second = h.write();
  EXPECT_EQ(addedRows(second), shownIds()) << second;
  EXPECT_EQ(deletedRows(second), page) << second;
  EXPECT_EQ(h.write(), "") << "sent once";

  // A clear after more sweeps unseen deletes the rows the page shows only.
  const std::set<std::string> shown = shownIds();
  ASSERT_TRUE(h.run(3, 2));
  s.paths.set("/module/tab1/sweep/clearhistory", std::int64_t(1));
  s.update();
  ASSERT_TRUE(h.list->entries().empty());
  const std::string cleared = h.write();
  EXPECT_EQ(dataOf(cleared, "tab1sweephistorylist", "newhistoryoptions"), "<none>") << cleared;
  EXPECT_EQ(deletedRows(cleared), shown) << cleared;
}

// The units of a kind the server lists for dev0, independently of the
// device model.
std::size_t listedUnits(DAQConnection& connection, const std::string& kind) {
  std::vector<std::string> listed;
  connection.listNodes("/dev0", 3, listed);
  std::set<std::string> found;
  const boost::regex unit("/dev0/" + kind + "/([0-9]+)(/.*)?", boost::regex::icase);
  for (const std::string& path : listed) {
    boost::smatch m;
    if (boost::regex_match(path, m, unit)) found.insert(m[1]);
  }
  return found.size();
}

TEST_F(DeviceControls, DeviceSelectOptions) {
  PageSession s(server_s->port(), VQ_API_VERSION_5, kTreeSignalProps);
  s.connection.connect();
  s.device.detectFeatures(s.connection, "dev0");
  const auto units = [&](const std::string& kind) { return listedUnits(s.connection, kind); };
  struct Case {
    const char* name;
    std::string kind;
    std::string path;
    std::size_t count;
  };
  const Case cases[] = {
      {"oscillators of a demodulator", "oscselect", "/dev0/demods/0/oscselect", units("oscs")},
      {"oscillators for another path", "oscselect", "/dev0/sigouts/0/on", units("oscs")},
      {"a demodulator the device lacks", "oscselect", "/dev0/demods/99/oscselect", 0},
      {"inputs for another path", "adcselect", "/dev0/sigins/0/range", 0},
      {"an unknown kind", "nothing", "/dev0/demods/0/oscselect", 0},
  };
  for (const Case& c : cases) {
    auto select = std::make_shared<HTMLObjectSelect>(
        "sel", "string", "root", &s.context,
        ruleOf("<rule><parametric-options>" + c.kind + "</parametric-options></rule>"),
        std::vector<std::string>{c.path});
    EXPECT_TRUE(select->deviceOptions()) << c.name;
    ASSERT_EQ(select->options().size(), c.count) << c.name;
    for (std::size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(select->options()[i]->getValue(), std::to_string(i)) << c.name;
      EXPECT_EQ(select->options()[i]->getLabel(), std::to_string(i + 1)) << c.name;
    }
  }
  ASSERT_GT(units("oscs"), 0u);
  // Without a path the list stays empty.
  auto unbound = std::make_shared<HTMLObjectSelect>(
      "sel", "string", "root", &s.context, ruleOf("<rule><parametric-options>demodselect</parametric-options></rule>"),
      std::vector<std::string>{});
  EXPECT_TRUE(unbound->options().empty());
}

// The inputs a demodulator or another input selector chooses from are named
// as a user knows them, each with the selector value that addresses it in
// the unit calculator's order; a demodulator with a fixed input offers that
// one alone.
TEST(DeviceInputChoices, NameEachSourceWithItsSelectorValue) {
  std::vector<std::string> listing;
  const auto add = [&](const std::string& kind, int count, const std::string& tail = "") {
    for (int n = 0; n < count; ++n) listing.push_back("/DEV8/" + kind + "/" + std::to_string(n) + tail);
  };
  add("SIGINS", 2);
  add("CURRINS", 1);
  add("TRIGGERS/IN", 2);
  add("AUXOUTS", 4);
  add("AUXINS", 2);
  add("DEMODS", 5);
  // Demodulator 4 has no input of its choosing: it reads signal input 2.
  add("DEMODS", 4, "/ADCSELECT");
  add("BOXCARS", 2);
  ScriptedDevice scripted("dev8", "QMBLI", listing);
  const Device device = scripted.detect("dev8");
  const WebUIConfig config(VQ_RESOURCE_SOURCE);

  const auto shown = [](const SelectOptions& options) {
    std::vector<std::string> found;
    for (const auto& option : options) found.push_back(option->getValue() + " " + option->getLabel());
    return found;
  };
  // The aux-input block's extra value 11 names no input.
  const std::vector<std::string> inputs = {"0 Signal input 1", "1 Signal input 2", "2 Current input 1",
                                           "3 Trigger 1",      "4 Trigger 2",      "5 Aux output 1",
                                           "6 Aux output 2",   "7 Aux output 3",   "8 Aux output 4",
                                           "9 Aux input 1",    "10 Aux input 2",   "12 Demodulator 4 Theta"};
  struct Case {
    const char* name;
    std::string kind;
    std::string path;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a demodulator choosing its input, any case", "adcselect", "/DEV8/DEMODS/1/ADCSELECT", inputs},
      {"a demodulator with a fixed input", "adcselect", "/dev8/demods/4/adcselect", {"1 Signal input 2"}},
      {"a demodulator the device lacks", "adcselect", "/dev8/demods/7/adcselect", {}},
      {"the inputs of any selector", "inputselect", "/dev8/mods/0/sidebands/1/inputselect", inputs},
      {"the boxcars", "boxcarselect", "/dev8/outputpwas/0/inputselect", {"0 Boxcar 1", "1 Boxcar 2"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(selectOptions(device, config, c.kind, c.path)), c.expected) << c.name;
  }
}

// The options a dynamic select "sel" sends after the session's update.
std::string optionsShown(PageSession& s, HTMLObjectSelect& select) {
  s.update();
  ResponseBuilder builder(false);
  select.writeUpdate(builder.createResponseChunk(), builder);
  return dataOf(replyText(builder), "sel", "selectoptions");
}

// The signals and nodes a view offers by name: each value is a path of the
// device the server lists (a template's channel filled in), each label a
// name without path text, and a path the list lacks still shows as itself.
TEST_F(DeviceControls, SignalChoicesNameTheDevicesPaths) {
  PageSession s(server_s->port(), VQ_API_VERSION_5, kTreeSignalProps);
  s.connection.connect();
  s.device.detectFeatures(s.connection, "dev0");
  std::vector<std::string> listed;
  s.connection.listNodes("/dev0", 7, listed);
  std::set<std::string> nodes;
  for (std::string path : listed) nodes.insert(boost::algorithm::to_lower_copy(path));
  const auto named = [](const SelectOptions& options) {
    std::map<std::string, std::string> found;
    for (const auto& option : options) found[option->getValue()] = option->getLabel();
    return found;
  };
  struct Case {
    const char* kind;
    std::string value;
    std::string label;
  };
  const Case cases[] = {
      {"scopesignals", "/dev0/scopes/0/wave", "Scope wave"},
      {"plottersignals", "/dev0/demods/_channel_/sample.X", "Demodulator X"},
      {"plottersignals", "/dev0/demods/_channel_/sample.Theta", "Demodulator Phase"},
      {"plottersignals", "/dev0/boxcars/_channel_/sample", "Boxcar Amplitude"},
      {"triggersignals", "/dev0/demods/_channel_/sample.AuxIn1", "Demodulator Aux In 1"},
      {"sweepsignals", "/dev0/demods/_channel_/sample.R", "Demodulator R"},
      {"sweepsignals", "/dev0/pids/_channel_/stream/error", "PID Error"},
      {"triggernodes", "demods/1/sample", "Demodulator 2"},
      {"sweepnodes", "/dev0/oscs/0/freq", "Osc 1 frequency"},
      {"sweepnodes", "/dev0/demods/3/phaseshift", "Demod 4 phase"},
      {"sweepnodes", "/dev0/sigouts/0/amplitudes/1", "Output 1 amplitude 2"},
      {"sweepnodes", "/dev0/auxouts/2/offset", "Aux out 3 offset"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(isSignalChoice(c.kind)) << c.kind;
    EXPECT_EQ(named(signalChoiceOptions(s.connection, s.device, c.kind))[c.value], c.label) << c.kind << " " << c.value;
  }
  for (const std::string kind :
       {"scopesignals", "plottersignals", "triggersignals", "sweepsignals", "triggernodes", "sweepnodes"}) {
    const SelectOptions options = signalChoiceOptions(s.connection, s.device, kind);
    std::set<std::string> labels;
    for (const auto& option : options) {
      const std::string& label = option->getLabel();
      EXPECT_TRUE(labels.insert(label).second) << kind << ": " << label << " twice";
      EXPECT_EQ(label.find_first_of("/_"), std::string::npos) << kind << ": " << label;
      EXPECT_EQ(label.find("unknown"), std::string::npos) << kind << ": " << label;
      std::string node = PathSignalPair(option->getValue()).path;
      boost::algorithm::replace_all(node, "_channel_", "0");
      if (node.front() != '/') node = "/dev0/" + node;
      EXPECT_EQ(nodes.count(node), 1u) << kind << ": " << node << " is no node of the device";
    }
    EXPECT_FALSE(options.empty()) << kind;
  }
  EXPECT_EQ(signalChoiceOptions(s.connection, s.device, "triggernodes").size(), listedUnits(s.connection, "demods"));
  EXPECT_FALSE(isSignalChoice("oscselect"));

  // A value outside the list is offered as itself, selected; a listed one
  // adds nothing.
  const std::string path = "/local/tab1/triggerpath";
  auto select = std::make_shared<HTMLObjectSelect>(
      "sel", "string", "root", &s.context, ruleOf("<rule><parametric-options>triggernodes</parametric-options></rule>"),
      std::vector<std::string>{path});
  select->addPath(path);
  select->activateSubscriptions();
  s.paths.init(path, std::string("demods/0/sample"));
  const auto shown = [&] { return optionsShown(s, *select); };
  const std::string listedReply = shown();
  EXPECT_NE(listedReply.find("{\"demods/0/sample\":{\"label\":\"Demodulator 1\",\"selected\":1}}"), std::string::npos)
      << listedReply;
  EXPECT_EQ(listedReply.find("/dev0"), std::string::npos) << listedReply;
  s.paths.set(path, std::string("/dev0/auxins/0/sample"));
  const std::string unlistedReply = shown();
  EXPECT_NE(unlistedReply.find("{\"/dev0/auxins/0/sample\":{\"label\":\"/dev0/auxins/0/sample\",\"selected\":1}}]"),
            std::string::npos)
      << unlistedReply;
  EXPECT_NE(unlistedReply.find("{\"demods/0/sample\":{\"label\":\"Demodulator 1\",\"selected\":0}}"), std::string::npos)
      << unlistedReply;
  select->deactivateSubscriptions();
}

// The spectrum's demodulators are chosen by name, several at once; the path
// keeps the list of indices, and an index the device lacks (a stored or
// reported value) stays in sight, chosen, so that it can be taken off.
TEST_F(DeviceControls, SpectrumDemodulatorsAreChosenByName) {
  PageSession s(server_s->port(), VQ_API_VERSION_5, kTreeSignalProps);
  s.connection.connect();
  s.device.detectFeatures(s.connection, "dev0");
  const std::size_t demods = s.device.featureCount(FEATURE_FULLDEMODS);
  ASSERT_GE(demods, 3u);
  const std::string path = "/local/zfft1/demodulator";
  auto select = std::make_shared<HTMLObjectSelect>(
      "sel", "string", "root", &s.context,
      ruleOf("<rule multiple='multiple'><parametric-options>demodnameselect</parametric-options></rule>"),
      std::vector<std::string>{path});
  ASSERT_EQ(select->options().size(), demods);
  for (std::size_t i = 0; i < demods; ++i) {
    EXPECT_EQ(select->options()[i]->getValue(), std::to_string(i));
    EXPECT_EQ(select->options()[i]->getLabel(), "Demodulator " + std::to_string(i + 1));
  }
  select->addPath(path);
  select->activateSubscriptions();
  s.paths.init(path, std::string("0"));
  const auto shown = [&] { return optionsShown(s, *select); };
  const auto option = [](std::size_t value, const std::string& label, bool selected) {
    return "{\"" + std::to_string(value) + "\":{\"label\":\"" + label + "\",\"selected\":" + (selected ? "1" : "0") +
           "}}";
  };
  struct Case {
    std::string stored;
    std::set<std::size_t> chosen;
    std::vector<std::size_t> unlisted;
  };
  const Case cases[] = {
      {"0", {0}, {}},
      {"0,2", {0, 2}, {}},
      {"2,,0", {0, 2}, {}},
      {"1," + std::to_string(demods + 5), {1}, {demods + 5}},
      {std::to_string(demods) + "," + std::to_string(demods), {}, {demods}},
  };
  for (const Case& c : cases) {
    s.paths.set(path, c.stored);
    std::string expected = "{\"options\":[";
    for (std::size_t i = 0; i < demods; ++i) {
      expected += (i == 0 ? "" : ",") + option(i, "Demodulator " + std::to_string(i + 1), c.chosen.count(i) != 0);
    }
    for (std::size_t value : c.unlisted) expected += "," + option(value, std::to_string(value), true);
    expected += "]}\n";
    EXPECT_EQ(shown(), expected) << c.stored;
    EXPECT_EQ(s.paths.getString(path), c.stored) << "showing changes nothing stored";
  }
  select->deactivateSubscriptions();
}

// A tree whose node pattern names the session's device lists that device's
// leaves from the data server once a device is started, and nothing before.
TEST_F(DeviceControls, TreeOfTheSessionsDevice) {
  const ConfigRule rule = ruleOf("<rule><path-matcher>/$device$/demods/[0-9]+/sample</path-matcher></rule>");
  const auto shownKeys = [&](SessionContext& context) {
    detail::HTMLObjectTree tree("t1", "string", "root", &context, rule);
    std::string json;
    tree.writeTree(json);
    static const boost::regex key("\"key\":\"([^\"]*)\"");
    std::vector<std::string> keys;
    for (boost::sregex_iterator it(json.begin(), json.end(), key), end; it != end; ++it) keys.push_back((*it)[1]);
    return keys;
  };
  PageSession before(server_s->port(), VQ_API_VERSION_5, kTreeSignalProps);
  before.connection.connect();
  EXPECT_TRUE(shownKeys(before.context).empty()) << "no device started";

  PageSession s(server_s->port(), VQ_API_VERSION_5, kTreeSignalProps);
  s.connection.connect();
  s.device.detectFeatures(s.connection, "dev0");
  const std::size_t demods = listedUnits(s.connection, "demods");
  ASSERT_GT(demods, 1u);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < demods; ++i) expected.push_back("/dev0/demods/" + std::to_string(i) + "/sample");
  std::vector<std::string> shown = shownKeys(s.context);
  std::sort(shown.begin(), shown.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(shown, expected);
}

TEST_F(DeviceControls, FooterMakesTheControlsOfItsDescription) {
  PageSession s(server_s->port(), VQ_API_VERSION_5, kTreeSignalProps);
  s.connection.connect();
  s.device.detectFeatures(s.connection, "dev0");
  s.readRules(R"(<config>
    <rule data-vqconfig="choice" backingClass="HTMLObjectSelect"><option value="a">A &amp; B</option>
      <option value="b">B</option></rule>
    <rule data-vqconfig="nodes" backingClass="HTMLObjectTree"><path-matcher>/dev0/oscs/.*</path-matcher></rule>
    <rule data-vqconfig="pick" backingClass="HTMLObjectSingleTree"><path-matcher>/dev0/oscs/[0-9]+</path-matcher>
    </rule>
    <rule data-vqconfig="history" backingClass="HTMLHistoryList"/>
  </config>)");
  installPageObjectMakers(controlObjectMakers());
  auto root = std::make_shared<HTMLFooter>("mainframe", "root", "", &s.context);
  root->registerId();

  // Without its description the footer stays empty.
  auto missing = std::make_shared<HTMLFooter>("footer0", "footer", "mainframe", &s.context);
  EXPECT_ANY_THROW(missing->load());
  EXPECT_TRUE(missing->children().empty());
  EXPECT_EQ(missing->markup(), "");

  std::ofstream(s.folder + "/footer.html") << R"(<div class="foot"><span>$device$ &amp; co</span>
    <select id="fsel" data-vqpath="/local/fsel" data-vqconfig="choice"/>
    <div id="ftree" data-vqpath="/local/ftree" data-vqconfig="nodes"/>
    <div id="fpick" data-vqpath="/local/fpick" data-vqconfig="pick"/>
    <div id="fhist" data-vqpath="/local/fhist" data-vqconfig="history"/></div>)";
  auto footer = std::make_shared<HTMLFooter>("footer", "footer", "mainframe", &s.context);
  root->addChild(footer);
  footer->load();
  installPageObjectMakers(widgetObjectMakers());
  EXPECT_EQ(footer->children().size(), 4u);
  EXPECT_TRUE(std::dynamic_pointer_cast<HTMLObjectSelect>(s.ids.get("fsel")));
  EXPECT_TRUE(std::dynamic_pointer_cast<detail::HTMLObjectTree>(s.ids.get("ftree")));
  EXPECT_TRUE(std::dynamic_pointer_cast<detail::HTMLObjectSingleTree>(s.ids.get("fpick")));
  EXPECT_TRUE(std::dynamic_pointer_cast<HTMLHistoryList>(s.ids.get("fhist")));

  const std::string& markup = footer->markup();
  EXPECT_EQ(markup.find("<?xml"), std::string::npos);
  EXPECT_NE(markup.find("<span>dev0 &amp; co</span>"), std::string::npos) << markup;
  EXPECT_NE(markup.find("<option value=\"a\">A &amp; B</option>"), std::string::npos) << markup;
  EXPECT_NE(markup.find("id=\"ftreefilter\""), std::string::npos) << "the tree's own markup";
  EXPECT_NE(markup.find("id=\"fpickseldisplay\""), std::string::npos) << "the picker's own markup";

  s.update();
  ResponseBuilder builder(false);
  footer->writeUpdate(builder.createResponseChunk(), builder);
  const std::string reply = replyText(builder);
  const std::string head = std::string("<data childid=\"footer\" type=\"replace\">\n<html xmlns=\"") + kXhtmlNamespace +
                           "\">\n<div id=\"footer\">" + markup;
  EXPECT_EQ(reply.substr(0, head.size()), head);
  EXPECT_EQ(dataOf(reply, "fsel", "selectselection"), "");
  EXPECT_NE(dataOf(reply, "ftreetree", "tree").find("\"key\":\"/dev0/oscs/0/freq\""), std::string::npos)
      << "the data server's nodes";
  EXPECT_EQ(dataOf(reply, "fpicktree", "treeactivate"), "/dev0/oscs/0");

  // A path change updates the children, never the footer itself.
  footer->onPathChanged("/local/fsel");
  s.paths.set("/local/fsel", std::string("b"));
  s.update();
  ResponseBuilder next(false);
  footer->writeUpdate(next.createResponseChunk(), next);
  const std::string update = replyText(next);
  EXPECT_EQ(update.find("childid=\"footer\""), std::string::npos) << update;
  EXPECT_EQ(dataOf(update, "fsel", "selectselection"), "b");
}

// A page with a tree and a picker: the inner markup each control writes
// itself makes no page object; the fields it carries for its own /local
// paths become edit fields under the control. Nothing subscribes an empty
// path and no format is guessed for markup.
TEST_F(DeviceControls, AControlsOwnMarkupIsNoPageObject) {
  PageSession s(server_s->port(), VQ_API_VERSION_5, kTreeSignalProps);
  s.connection.connect();
  s.device.detectFeatures(s.connection, "dev0");
  s.readRules(R"(<config>
    <rule data-vqconfig="nodes" backingClass="HTMLObjectTree"><path-matcher>/dev0/oscs/.*</path-matcher></rule>
    <rule data-vqconfig="pick" backingClass="HTMLObjectSingleTree"><path-matcher>/dev0/oscs/[0-9]+</path-matcher>
    </rule>
    <rule data-vqconfig="localstring" format="string"/>
  </config>)");
  std::ofstream(s.folder + "/picks.html") << R"(<div>
    <div id="nodes" data-vqpath="/local/nodes" data-vqconfig="nodes"/>
    <div id="pick" data-vqpath="/local/pick" data-vqconfig="pick"/></div>)";
  auto owner = std::make_shared<impl::HTMLObjectDiv>("mainframe", "root", "", &s.context);
  owner->registerId();
  installPageObjectMakers(controlObjectMakers());
  LogRecorder log;
  const std::string markup = loadPageDescription(*owner, "picks.html", {}, "all");
  installPageObjectMakers(widgetObjectMakers());

  EXPECT_TRUE(std::dynamic_pointer_cast<impl::HTMLObjectEditModule>(s.ids.get("nodesfilter")));
  EXPECT_TRUE(std::dynamic_pointer_cast<impl::HTMLObjectEditModule>(s.ids.get("nodesselfilter")));
  EXPECT_EQ(s.ids.get("nodesfilter")->eventHandler(), "nodes");
  for (const char* markupOnly : {"nodestree", "pickseldisplay", "picknodeDialog", "picktree"}) {
    EXPECT_NE(failureOf([&] { s.ids.get(markupOnly); }).find("is not found"), std::string::npos) << markupOnly;
    EXPECT_NE(markup.find(std::string("id=\"") + markupOnly + "\""), std::string::npos) << markupOnly;
  }
  EXPECT_EQ(s.ids.get("pick")->children().size(), 0u);
  EXPECT_FALSE(s.paths.findHandler("")) << "an empty path was subscribed";
  EXPECT_EQ(log.count(logging::warning,
                      "Attention! Default format could not be derived for <label> and type=''. "
                      "Using 'double'"),
            0u);

  // The picker's label follows the picker's own read-only state alone.
  s.update();
  ResponseBuilder builder(false);
  owner->writeUpdate(builder.createResponseChunk(), builder);
  const std::string reply = replyText(builder);
  EXPECT_EQ(reply.find("<data childid=\"pickseldisplay\" type=\"readonly\">1"), std::string::npos) << reply;
  EXPECT_EQ(dataOf(reply, "pickseldisplay", "readonly"), "0");
  owner->deactivateSubscriptions();
}

// The lists the web configuration names for a device: a parametric table's
// entry gives a filter (a dotted name falls back to its shorter names, then
// to the default filter) or a unit kind; a missing table or entry is an
// error of the lookup.
TEST_F(DeviceControls, ParametricSelectOptions) {
  PageSession s(server_s->port(), VQ_API_VERSION_5, kTreeSignalProps);
  s.connection.connect();
  s.device.detectFeatures(s.connection, "dev0");
  const std::size_t auxins = listedUnits(s.connection, "auxins");
  ASSERT_GT(auxins, 0u);
  const auto bound = [&](const std::string& kind) {
    return std::make_shared<HTMLObjectSelect>(
        "sel", "string", "root", &s.context,
        ruleOf("<rule><parametric-options>" + kind + "</parametric-options></rule>"),
        std::vector<std::string>{"/dev0/auxouts/0/outputselect"});
  };
  EXPECT_THROW(bound("auxouts-channel-select"), std::out_of_range) << "no table yet";

  s.readRules(R"(<config><rule data-vqconfig="aux.sig"><option value="x">X</option>
    <option value="y">Y</option></rule></config>)");
  std::istringstream entries(R"(<device>
    <range data-vqconfig="auxouts-signal-channel-select"><option feature="auxins">0</option></range>
    <range data-vqconfig="pid-outputsignal-channel-select">
      <option value="aux.sig.long">0</option><option feature="demods">1</option>
      <option>2</option><option value="nothing">3</option></range>
  </device>)");
  boost::property_tree::ptree tree;
  boost::property_tree::read_xml(entries, tree, boost::property_tree::xml_parser::trim_whitespace);
  s.config.applyDeviceEntry(tree.get_child("device"), s.device);

  const auto values = [](const SelectOptions& options) {
    std::vector<std::string> found;
    for (const auto& option : options) found.push_back(option->getValue() + (option->isSelected() ? "*" : ""));
    return found;
  };
  const auto units = [](std::size_t count) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < count; ++i) found.push_back(std::to_string(i) + (i == 0 ? "*" : ""));
    return found;
  };
  // Aux inputs offer one choice more than there are inputs.
  EXPECT_EQ(values(bound("auxouts-channel-select")->options()), units(auxins + 1));
  struct Case {
    const char* name;
    std::int64_t index;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"filter by its shorter name", 0, {"x", "y"}},
      {"unit kind", 1, units(s.device.featureCount(FEATURE_DEMODS))},
      {"neither", 2, {}},
      {"unknown filter: the default one", 3, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(values(pidOutputSignalOptions(s.device, s.config, c.index)), c.expected) << c.name;
  }
  // The filter's list shares the rule's option objects.
  EXPECT_EQ(pidOutputSignalOptions(s.device, s.config, 0).front(), s.config.getRule("aux.sig").options().front());
  EXPECT_THROW(pidOutputSignalOptions(s.device, s.config, 9), std::out_of_range);
  EXPECT_THROW(pidInputSignalOptions(s.device, s.config, 0), std::out_of_range);

  EXPECT_TRUE(signalOptions(s.device, "").empty());
  EXPECT_ANY_THROW(signalOptions(s.device, "bogus"));
  EXPECT_EQ(values(unitOptions(s.device, FEATURE_AUXINS, 1))[1], "1*");
  EXPECT_EQ(values(unitOptions(s.device, FEATURE_AUXINS, 99)), units(auxins + 1)) << "beyond: the first";
}

}  // namespace
}  // namespace test
}  // namespace norvex
