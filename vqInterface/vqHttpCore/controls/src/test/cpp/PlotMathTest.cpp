// The plot-math panel and its rows in a page session: rows added one by one
// and a source at a time through the panel's paths, bound to the paths the
// waves publish, removed, written as body fragments (read back by
// xmllint), exported as text, saved and restored (a bad number ends the
// restore, earlier rows kept), and the net link with the listening port and
// the session's access token.

#include "ControlMakers.hpp"
#include "HTMLObjectEdit.hpp"
#include "HTMLObjectSelect.hpp"
#include "HTMLPlotMath.hpp"
#include "PageFixture.hpp"
#include "ScriptedDevice.hpp"
#include "VQException.hpp"
#include "WebServerProperties.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

using detail::HTMLMathRowBase;
using detail::HTMLPlotMath;

const char* const kWave = "/dev0/demods/0/sample.x";

struct Panel {
  PageSession session;
  std::shared_ptr<HTMLPlotMath> panel;

  Panel() {
    panel = std::make_shared<HTMLPlotMath>("t1plotmath", "none", "t1", &session.context);
    panel->registerId();
    panel->bindFigure("t1");
    session.paths.set("/local/t1p0/selectedsignal", std::string(kWave));
    session.update();
  }
  // A browser's set of a panel path, published as before a poll reply.
  void set(const std::string& path, std::int64_t value) {
    session.paths.set(path, value);
    session.update();
  }
  std::vector<std::string> rowIds() const {
    std::vector<std::string> ids;
    for (const auto& row : panel->rows()) ids.push_back(row->id());
    return ids;
  }
  std::vector<std::uint64_t> operations() const {
    std::vector<std::uint64_t> found;
    for (const auto& row : panel->rows()) found.push_back(row->operation());
    return found;
  }
  // What the panel's write sends, outside (or inside) an enclosing element.
  std::string write(bool enclosed) {
    ResponseBuilder builder(false);
    ResponseChunk& chunk = builder.createResponseChunk();
    if (enclosed) chunk.dataAcquire();
    panel->write(chunk, builder);
    std::string text;
    for (const auto& c : builder.chunks()) text += c->str();
    return text;
  }
};

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

bool wellFormed(const std::string& fragment) {
  const std::string file = testing::TempDir() + "plotmath_" + std::to_string(::getpid()) + ".xml";
  std::ofstream(file) << "<reply>" << fragment << "</reply>";
  const int status = std::system(("xmllint --noout '" + file + "' 2>/dev/null").c_str());
  std::remove(file.c_str());
  return status == 0;
}

// A page describes the panel by its backing class; its figure binds it.
TEST(PlotMath, ThePageObjectTableMakesThePanel) {
  PageSession session;
  const std::string id = "t1plotmath";
  const std::string type = "none";
  const std::string parent = "t1";
  const ConfigRule rule;
  const std::vector<std::string> paths;
  const auto made = controlObjectMakers().at("HTMLPlotMath")({id, type, parent, &session.context, rule, paths});
  const auto panel = std::dynamic_pointer_cast<HTMLPlotMath>(made);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->id(), id);
  // Unbound it keeps nothing and binds nothing.
  boost::property_tree::ptree saved;
  panel->saveSettings(saved);
  EXPECT_TRUE(saved.empty());
  EXPECT_EQ(session.paths.findHandler("/local/t1/math/add"), nullptr);
  panel->bindFigure("t1");
  EXPECT_NE(session.paths.findHandler("/local/t1/math/add"), nullptr);
}

TEST(PlotMath, AddingOneOrAllOperationsOfASource) {
  Panel p;
  p.set("/local/t1/math/signalsel", 3);
  p.set("/local/t1/math/addall", 1);
  // "count" is no operation of its own.
  EXPECT_EQ(p.operations(), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 6}));
  p.set("/local/t1/math/addall", 0);
  p.set("/local/t1/math/signalsel", 5);
  p.set("/local/t1/math/addall", 1);
  EXPECT_EQ(p.panel->rows().size(), 8u);
  EXPECT_EQ(p.panel->rows().back()->source(), 5u);

  p.panel->removeRows({"t1plotmathr0", "t1plotmathr1"});
  p.set("/local/t1/math/signalsel", 0);
  p.set("/local/t1/math/operationsel", 2);
  p.set("/local/t1/math/add", 1);
  ASSERT_EQ(p.panel->rows().size(), 7u);
  // Ids are never reused.
  EXPECT_EQ(p.rowIds().back(), "t1plotmathr8");
  EXPECT_EQ(p.panel->rows().back()->operation(), 2u);

  // Without a wave or with an operation the source lacks, no row.
  p.panel->addRow(0, 7, kWave);
  p.panel->addRow(3, 0, "");
  p.panel->addRow(6, 0, kWave);
  EXPECT_EQ(p.panel->rows().size(), 7u);
}

TEST(PlotMath, WritesAppendRemoveAndReplaceFragments) {
  Panel p;
  for (std::uint64_t op : {0, 1, 2}) p.panel->addRow(3, op, kWave);
  p.set("/local/t1/math/add", 1);  // a fourth, the source's first operation
  const std::string appended = p.write(false);
  EXPECT_TRUE(wellFormed(appended)) << appended;
  EXPECT_NE(
      appended.find("<data childid=\"t1plotmathbody\" type=\"append\"><html xmlns=\"http://www.w3.org/1999/xhtml\">"
                    "<tbody id=\"t1plotmathbody\">\n"),
      std::string::npos)
      << appended;
  EXPECT_EQ(count(appended, "<tr class=\"selectable\""), 4u);

  p.panel->removeRows({"t1plotmathr3", "t1plotmathr1"});
  const std::string removed = p.write(false);
  EXPECT_EQ(removed,
            "<data childid=\"t1plotmathr1\" type=\"remove\"></data>\n"
            "<data childid=\"t1plotmathr3\" type=\"remove\"></data>\n");
  EXPECT_EQ(p.write(false), "");

  p.panel->addRow(3, 4, kWave);
  const std::string replaced = p.write(true);
  EXPECT_TRUE(wellFormed(replaced)) << replaced;
  EXPECT_NE(replaced.find("type=\"replace\""), std::string::npos);
  EXPECT_EQ(count(replaced, "<tr class=\"selectable\""), 3u);
  // The replace took the added row: no append follows.
  p.panel->removeRows({"t1plotmathr0"});
  EXPECT_EQ(p.write(false), "<data childid=\"t1plotmathr0\" type=\"remove\"></data>\n");
}

// A row binds its cells to where the wave publishes its result once its
// operation is published, and moves them when the operation changes.
TEST(PlotMath, ARowFollowsTheResultOfItsOperation) {
  Panel p;
  p.panel->addRow(3, 2, kWave);
  const auto row = p.panel->rows().at(0);
  EXPECT_EQ(row->currentNodePath(), "");
  p.session.update();
  const std::string base = "/local/t1p0/math/wave/dev0/demods/0/sample.x";
  EXPECT_EQ(row->currentNodePath(), base + "/avg");
  const auto& valuePaths = row->valueWidget()->paths();
  EXPECT_EQ(valuePaths, std::vector<std::string>{base + "/avg/value"});
  EXPECT_EQ(row->pointsWidget()->paths(), std::vector<std::string>{base + "/count"});
  EXPECT_EQ(p.session.paths.getInt("/local/t1/math/update"), 1);
  EXPECT_EQ(p.session.paths.getString("/local/t1plotmathr0/description"), "Average of displayed wave");
  // The select offers the operations without "count".
  std::vector<std::string> labels;
  for (const auto& option : row->operationSelect()->options()) labels.push_back(option->getLabel());
  EXPECT_EQ(labels, (std::vector<std::string>{"Min", "Max", "Avg", "Std", "Int", "THD"}));

  p.set("/local/t1plotmathr0/pmathrowopsel", 6);
  EXPECT_EQ(row->valueWidget()->paths(), std::vector<std::string>{base + "/thd/value"});
  EXPECT_EQ(p.session.paths.getString("/local/t1plotmathr0/description"),
            "Total harmonic distortion of displayed wave");
  EXPECT_EQ(p.session.paths.findHandler(base + "/avg/value"), nullptr);

  // Cursor locations count nothing: the row's own points, 1.
  p.panel->addRow(0, 1, kWave);
  const auto cursor = p.panel->rows().at(1);
  EXPECT_EQ(cursor->pointsWidget()->paths(), std::vector<std::string>{"/local/t1plotmathr1/points"});
  EXPECT_EQ(p.session.paths.getInt("/local/t1plotmathr1/points"), 1);
}

// Live listeners of `path`: a row's cell or parameter, or a wave.
std::size_t listeners(PageSession& session, const std::string& path) {
  const SubscriptionHandlerPtr handler = session.paths.findHandler(path);
  if (!handler) return 0;
  std::size_t n = 0;
  for (const auto& s : handler->subscribers()) n += s.expired() ? 0 : 1;
  return n;
}

// A new operation moves value, unit, raw value and raw unit together, and
// the raw texts the wave holds there already reach the export at once.
TEST(PlotMath, ANewOperationMovesEveryCellAndTakesTheRawTextsHeldThere) {
  Panel p;
  const std::string base = "/local/t1p0/math/wave/dev0/demods/0/sample.x";
  // The wave publishes the result it listens to.
  std::vector<std::shared_ptr<LocalParameterString>> wave;
  for (const char* leaf : {"/thd/value", "/thd/rawvalue", "/thd/rawunit"}) {
    wave.push_back(std::make_shared<LocalParameterString>(&p.session.context, ""));
    wave.back()->subscribe(wave.back(), base + leaf, LocalCallback());
  }
  p.session.paths.set(base + "/thd/rawvalue", std::string("0.25"));
  p.session.paths.set(base + "/thd/rawunit", std::string("%"));
  p.session.update();
  p.panel->addRow(3, 2, kWave);
  p.session.update();
  const auto row = p.panel->rows().at(0);
  ASSERT_EQ(row->currentNodePath(), base + "/avg");

  p.set("/local/t1plotmathr0/pmathrowopsel", 6);
  EXPECT_EQ(row->unitWidget()->paths(), std::vector<std::string>{base + "/thd/unit"});
  for (const char* leaf : {"/value", "/unit", "/rawvalue", "/rawunit"}) {
    EXPECT_EQ(listeners(p.session, base + "/avg" + leaf), 0u) << leaf;
    EXPECT_GE(listeners(p.session, base + "/thd" + leaf), 1u) << leaf;
  }
  EXPECT_EQ(row->exportLine(), "Wave, THD, 0.25, %, 1, Total harmonic distortion of displayed wave, \r\n");
}

// Operations the row's select does not offer: an index past the source's
// results keeps every binding and the description; a "count" operation has
// no option, so a row made with it stays unbound until the browser picks one.
TEST(PlotMath, AnOperationTheSelectDoesNotOfferLeavesTheRowAsItWas) {
  const std::string base = "/local/t1p0/math/wave/dev0/demods/0/sample.x";
  struct Case {
    std::uint64_t made;    // the operation the row is added with
    std::int64_t set;      // then set by the browser; -1: none
    const char* nodePath;  // below base; "" unbound
    const char* description;
    const char* warning;
  };
  const Case cases[] = {
      {2, 9, "/avg", "Average of displayed wave", "No defined math properties for operation with index 9"},
      {5, -1, "", "", nullptr},
      {5, 3, "/std", "Standard Deviation of displayed wave (unbiased)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("made with " + std::to_string(c.made) + ", set " + std::to_string(c.set));
    Panel p;
    LogRecorder log;
    p.panel->addRow(3, c.made, kWave);
    p.session.update();
    if (c.set >= 0) p.set("/local/t1plotmathr0/pmathrowopsel", c.set);
    const auto row = p.panel->rows().at(0);
    const std::string expected = *c.nodePath ? base + c.nodePath : "";
    EXPECT_EQ(row->currentNodePath(), expected);
    EXPECT_EQ(row->valueWidget()->paths(),
              *c.nodePath ? std::vector<std::string>{expected + "/value"} : std::vector<std::string>{});
    EXPECT_EQ(p.session.paths.getString("/local/t1plotmathr0/description"), c.description);
    const bool offered = c.set >= 0 && c.set != 9;
    EXPECT_EQ(row->writeRowHtml().find("<label></label>") != std::string::npos, !offered) << row->writeRowHtml();
    EXPECT_EQ(row->exportLine().rfind(offered ? "Wave, Std, " : "Wave, , ", 0), 0u) << row->exportLine();
    if (c.warning) {
      EXPECT_EQ(log.startingWith(logging::warning, c.warning).size(), 1u);
    }
  }
}

// A changed input scaling unit makes the unit cell write itself again.
TEST(PlotMath, AUnitChangeRewritesTheUnitCell) {
  Panel p;
  auto unitChange = std::make_shared<LocalParameterBool>(&p.session.context, false);
  unitChange->subscribe(unitChange, "/local/unitchange", LocalCallback());
  p.panel->addRow(3, 2, kWave);
  // The row binds its cells in the first pass; the second publishes them.
  p.session.update();
  p.session.update();
  const auto& unit = p.panel->rows().at(0)->unitWidget();
  const auto written = [&] {
    ResponseBuilder builder(false);
    unit->writeUpdate(builder.createResponseChunk(), builder);
  };
  written();
  ASSERT_FALSE(unit->isChanged());
  p.set("/local/unitchange", 0);
  EXPECT_FALSE(unit->isChanged());
  p.set("/local/unitchange", 1);
  EXPECT_TRUE(unit->isChanged());
}

// A removed row stops listening at once, not only when the next write drops
// it; the rows left keep their cells.
TEST(PlotMath, ARemovedRowStopsListeningBeforeTheNextWrite) {
  Panel p;
  const std::string value = "/local/t1p0/math/wave/dev0/demods/0/sample.x/avg/value";
  p.panel->addRow(3, 2, kWave);
  p.panel->addRow(3, 2, kWave);
  p.session.update();
  ASSERT_EQ(listeners(p.session, value), 2u);
  p.panel->removeRows({"t1plotmathr0"});
  EXPECT_EQ(listeners(p.session, value), 1u);
  EXPECT_EQ(listeners(p.session, "/local/t1plotmathr0/pmathrowopsel"), 0u);
  EXPECT_EQ(listeners(p.session, "/local/t1plotmathr1/pmathrowopsel"), 2u);
}

// The saved wave names neither the device nor the tab, so the settings
// serve another device and another tab; restoring puts both back.
TEST(PlotMath, TheSavedWaveNamesNeitherDeviceNorTab) {
  Panel p;
  ScriptedDevice scripted("dev1", "QMBLI", {"/DEV1/DEMODS/0"});
  p.session.device.detectFeatures(*scripted.conn, "dev1");
  p.panel->addRow(3, 2, "/dev1/x/t1/y");
  boost::property_tree::ptree saved;
  p.panel->saveSettings(saved);
  EXPECT_EQ(saved.get<std::string>("plotmath.math0.wave"), "/${dev}/x/${tab}/y");
  p.panel->loadSettings(saved, 0);
  ASSERT_EQ(p.panel->rows().size(), 2u);
  boost::property_tree::ptree again;
  p.panel->rows().at(1)->saveSettings(again);
  EXPECT_EQ(again.get<std::string>("wave"), "/${dev}/x/${tab}/y");
  p.session.update();
  EXPECT_EQ(p.panel->rows().at(1)->currentNodePath(), "/local/t1p0/math/wave/dev1/x/t1/y/avg");
}

TEST(PlotMath, NodeAliasesAndDescriptionsAreWrittenAsText) {
  Panel p;
  const std::string alias = std::string("/local/t1p0") + kWave + "/nodealias";
  // The wave publishes its alias where it has a listener.
  auto keep = std::make_shared<LocalParameterString>(&p.session.context, "");
  keep->subscribe(keep, alias, LocalCallback());
  p.session.paths.set(alias, std::string("<b>Demod & \"X\"</b>"));
  p.panel->addRow(3, 2, kWave);
  p.session.update();
  p.session.paths.set("/local/t1plotmathr0/description", std::string("a<b"));
  p.session.update();
  const std::string html = p.panel->rows().at(0)->writeRowHtml();
  EXPECT_NE(html.find(">&lt;b&gt;Demod &amp; \"X\"&lt;/b&gt;</td></tr>"), std::string::npos) << html;
  EXPECT_NE(html.find(">a&lt;b</td>"), std::string::npos) << html;
  EXPECT_NE(html.find("<label>Avg</label>"), std::string::npos) << html;
  EXPECT_TRUE(wellFormed(html)) << html;
}

TEST(PlotMath, TheExportListsEveryRow) {
  Panel p;
  p.panel->addRow(3, 2, kWave);
  p.session.update();
  const std::string base = "/local/t1p0/math/wave/dev0/demods/0/sample.x";
  p.session.paths.set(base + "/avg/rawvalue", std::string("0.125"));
  p.session.paths.set(base + "/avg/rawunit", std::string("V"));
  p.session.paths.set(base + "/count", std::int64_t(42));
  p.session.paths.set("/local/csvdelimiter", std::string(";"));
  p.session.update();
  std::ostringstream out;
  std::string extension;
  std::string name;
  p.panel->saveData(out, extension, name);
  EXPECT_EQ(extension, "txt");
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("% Module: Math, ID: t1plotmath\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nSource; Operation; Value; Unit; #; Description; Node\r\n"
                      "Wave; Avg; 0.125; V; 42; Average of displayed wave; \r\n"),
            std::string::npos)
      << text;
}

TEST(PlotMath, SettingsRestoreRowsAndStopAtABadNumber) {
  Panel p;
  p.panel->addRow(3, 2, "/dev0/x/t1/y");
  p.panel->addRow(0, 1, kWave);
  boost::property_tree::ptree saved;
  p.panel->saveSettings(saved);
  EXPECT_EQ(saved.get<std::string>("plotmath.math0.wave"), "/dev0/x/${tab}/y");
  EXPECT_EQ(saved.get<std::string>("plotmath.math0.signal"), "3");
  EXPECT_EQ(saved.get<std::string>("plotmath.math1.operation"), "1");
  EXPECT_EQ(saved.get<bool>("prefixedUnits"), false);

  Panel restored;
  restored.panel->loadSettings(saved, 0);
  EXPECT_EQ(restored.operations(), (std::vector<std::uint64_t>{2, 1}));
  EXPECT_EQ(restored.panel->rows().at(0)->currentNodePath(), "");

  struct Case {
    const char* field;
    const char* value;
  };
  const Case bad[] = {{"signal", "abc"}, {"operation", "-1"}, {"operation", "1.5"}, {"signal", "99999999999999999999"}};
  for (const Case& c : bad) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.value);
    boost::property_tree::ptree tree;
    tree.put("prefixedUnits", true);
    tree.put("plotmath.a.signal", "3");
    tree.put("plotmath.a.operation", "1");
    tree.put("plotmath.a.wave", "/w");
    tree.put("plotmath.skipped.signal", "3");
    tree.put("plotmath.skipped.operation", "1");
    tree.put("plotmath.b.signal", "3");
    tree.put("plotmath.b.operation", "2");
    tree.put("plotmath.b.wave", "/w");
    tree.put(std::string("plotmath.b.") + c.field, c.value);
    tree.put("plotmath.c.signal", "3");
    tree.put("plotmath.c.operation", "3");
    tree.put("plotmath.c.wave", "/w");
    Panel fresh;
    std::string message;
    try {
      fresh.panel->loadSettings(tree, 0);
    } catch (const VQException& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(std::string("the ") + c.field + " '" + c.value + "' of entry 2 is not an unsigned integer"),
              std::string::npos)
        << message;
    EXPECT_EQ(fresh.operations(), std::vector<std::uint64_t>{1});
    EXPECT_TRUE(fresh.session.paths.getInt("/local/t1/pmath/siunits"));
  }
}

TEST(PlotMath, TheNetLinkCarriesTheListeningPortAndTheAccessToken) {
  Panel p;
  p.session.paths.set("/local/webserver/ipaddress", std::string("127.0.0.1"));
  // Without the server's properties there is no port to link to.
  p.set("/local/t1/math/setnetlink", 1);
  EXPECT_EQ(p.session.paths.getString("/local/actiondialog/netlink"), "");

  const std::string folder = testing::TempDir() + "plotmath_props_" + std::to_string(::getpid());
  boost::filesystem::create_directories(folder);
  WebServerProperties props("127.0.0.1", 8123, false, "127.0.0.1", 8004, folder, folder, folder, 0, 6, "");
  p.session.context.props_i = &props;
  p.session.context.accessToken_i = "token-abc";
  p.set("/local/t1/math/setnetlink", 0);
  p.set("/local/t1/math/setnetlink", 1);
  EXPECT_EQ(p.session.paths.getString("/local/actiondialog/netlink"),
            "http://127.0.0.1:8123/netlink?id=t1plotmath&vqSessionId=token-abc");
  p.session.context.props_i = nullptr;
  boost::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace test
}  // namespace norvex
