// The page root's commands: superseded sets, the delayed commands of empty
// polls, and what a page may not set or choose (the session number, the
// settings folder and names, the data server's host, the log).

#include "CmdParser.hpp"
#include "HTMLObjectRoot.hpp"
#include "HTTPSession.hpp"
#include "LogRecorder.hpp"
#include "RootFixture.hpp"
#include "SessionLogs.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvex {
namespace {

namespace fs = boost::filesystem;
using test::RootFixture;

// A page object that records the commands that reach it.
class CommandTarget : public HTMLObjectBase {
public:
  CommandTarget(const std::string& id, SessionContext* context) : HTMLObjectBase(id, "none", "", context) {}
  void action(const CmdParser& command) override { formats.push_back(command.getFormat()); }
  std::vector<std::string> formats;
};

TEST_F(RootFixture, StartsWithTheTableDefaults) {
  const std::pair<const char*, const char*> defaults[] = {{"/local/theme", "0"},
                                                          {"/local/csvdelimitersel", "1"},
                                                          {"/local/logformat", "1"},
                                                          {"/local/settingsfile", "settings"},
                                                          {"/local/webserver/revision", "28929"},
                                                          {"/local/sessiondialog/start", "-1"},
                                                          {"/local/dynamiclilayout", "1"},
                                                          {"/local/buffersize", "10"},
                                                          {"/local/streaming", "0"},
                                                          {"/local/seshdialog/show", "0"}};
  for (const auto& entry : defaults) EXPECT_EQ(local(entry.first), entry.second) << entry.first;
  EXPECT_DOUBLE_EQ(session.paths.getDouble("/local/targetframerate"), 10.0);
}

TEST_F(RootFixture, AFieldsRefusedEntryIsToldToTheFieldWithTheNextReplyOnly) {
  const auto refusal = [](const std::string& field) { return "<data childid=\"" + field + "\" type=\"refusal\">"; };
  const struct {
    const char* name;
    const char* command;
    CommandSource source;
    const char* field;
    std::string why;
  } cases[] = {
      // The connection is closed: the data server refuses every device set.
      {"a device set the data server refuses", "?action=set&id=f1&path=/dev0/oscs/0/freq&format=double&data=1",
       CommandSource::page(Role::full), "f1", "the connection to the data server failed; try again"},
      {"text that is no number", "?action=set&id=f2&path=/dev0/oscs/0/freq&format=double&data=abc",
       CommandSource::page(Role::full), "f2", "\u201cabc\u201d is not a number; type a number"},
      {"a viewer's set", "?action=set&id=f3&path=/dev0/oscs/0/freq&format=double&data=1",
       CommandSource::page(Role::view), "f3", RoleRules::refusal(Role::view)},
      // Refused, not a limit taken: the buffer stays at what it held.
      {"a buffer below a second", "?action=set&id=f5&path=/local/buffersize&format=int&data=0",
       CommandSource::page(Role::full), "f5", "The buffer must hold at least 1 s: it stays at 10 s."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    root->processCommands(c.command, c.source);
    const std::string reply = poll();
    const std::size_t at = reply.find(refusal(c.field));
    ASSERT_NE(at, std::string::npos) << reply;
    const std::size_t text = at + refusal(c.field).size();
    const std::string told = reply.substr(text, reply.find("</data>", text) - text);
    if (!c.why.empty()) {
      EXPECT_EQ(told, c.why);
    }
    EXPECT_FALSE(told.empty());
    EXPECT_EQ(poll().find("type=\"refusal\""), std::string::npos) << "told once";
  }
  // A set that names no field, and one that is taken, tell nothing.
  root->processCommands("?action=set&path=/dev0/oscs/0/freq&format=double&data=1");
  root->processCommands("?action=set&id=f4&path=/local/csvdelimitersel&format=int&data=1");
  EXPECT_EQ(poll().find("type=\"refusal\""), std::string::npos);
}

// A local field's answer is the value it holds once the change handlers its
// set started have run out, one update each: a width in seconds sets its
// degree form (walked before it, so at the next update), which snaps to a
// whole step and writes the seconds back. A field without handlers is
// answered at the first reply; one whose handlers another road keeps busy
// (a value set at every update) within a bounded number of replies.
TEST_F(RootFixture, ALocalFieldIsAnsweredWithWhatItsChangeHandlersLeft) {
  const std::string seconds = "/local/w/widthtime", degrees = "/local/w/widthphase", busy = "/local/w/busy";
  auto fields = std::make_shared<test::Recorder>(&session.context, "double");
  for (const std::string& path : {seconds, degrees, busy, std::string("/local/w/plain")}) fields->addPath(path);
  fields->activateSubscriptions();
  for (const std::string& path : {seconds, degrees, busy, std::string("/local/w/plain")}) session.paths.init(path, 0.0);
  bool keepBusy = false;
  fields->onChange = [&](const std::string& path) {
    if (path == seconds) session.paths.setIfChanged(degrees, session.paths.getDouble(seconds) * 10);
    if (path == degrees) {
      const double snapped = std::round(session.paths.getDouble(degrees) / 50) * 50;
      session.paths.setIfChanged(degrees, snapped);
      session.paths.setIfChanged(seconds, snapped / 10);
    }
    // Walked after the seconds: set again for the next update.
    if (path == "/local/w/plain" && keepBusy) session.paths.set(busy, session.paths.getDouble(busy) + 1);
    if (path == busy && keepBusy) session.paths.set("/local/w/plain", session.paths.getDouble("/local/w/plain"));
  };
  session.update();
  // The answers to the field `f` in each of the next replies.
  const auto answers = [this](int replies) {
    std::vector<std::string> told;
    for (int n = 0; n < replies; ++n) {
      session.update();
      ResponseBuilder builder(false);
      root->writeUpdate(builder.createResponseChunk(), builder);
      root->writeAnswers(builder);
      std::string text;
      for (const auto& chunk : builder.chunks()) text += chunk->str();
      const std::string start = "<data childid=\"f\" type=\"answer\">";
      const std::size_t at = text.find(start);
      told.push_back(at == std::string::npos
                         ? "-"
                         : text.substr(at + start.size(), text.find('<', at + start.size()) - at - start.size()));
    }
    return told;
  };
  root->processCommands("?action=set&id=f&path=" + seconds + "&format=double&data=4");
  EXPECT_EQ(answers(4), (std::vector<std::string>{"-", "5", "-", "-"})) << "the snapped value, once";
  root->processCommands("?action=set&id=f&path=/local/w/plain&format=double&data=3");
  EXPECT_EQ(answers(2), (std::vector<std::string>{"3", "-"})) << "no handlers: the first reply";
  keepBusy = true;
  root->processCommands("?action=set&id=f&path=/local/w/plain&format=double&data=6");
  const std::vector<std::string> busyAnswers = answers(16);
  EXPECT_EQ(std::count(busyAnswers.begin(), busyAnswers.end(), "6"), 1) << "answered despite the busy handlers";
}

TEST_F(RootFixture, OfRepeatedSetsOfOnePollOnlyTheLastRuns) {
  test::LogRecorder log;
  // The connection is closed, so every device write that runs is refused
  // and logged once.
  const std::string refused = "Could not set value on device path '/dev0/oscs/0/freq': ";
  root->processCommands(
      "?action=set&path=/dev0/oscs/0/freq&format=double&data=1;"
      "?action=set&path=/dev0/oscs/0/freq&format=double&data=2");
  EXPECT_EQ(log.startingWith(logging::warning, refused).size(), 1u);
  root->processCommands(
      "?action=set&id=a&path=/dev0/oscs/0/freq&format=double&data=1; "
      "?action=set&id=b&path=/dev0/oscs/0/freq&format=double&data=2;;");
  EXPECT_EQ(log.startingWith(logging::warning, refused).size(), 3u) << "other ids do not supersede";

  root->processCommands(
      "?action=set&path=/local/csvdelimitersel&format=int&data=2;"
      "?action=set&path=/local/csvdelimitersel&format=int&data=0");
  session.update();
  session.update();
  EXPECT_EQ(local("/local/csvdelimiter"), ",");
}

TEST_F(RootFixture, AFailingCommandFailsAloneAndEmptyPollsRunOneDelayedCommandEach) {
  EXPECT_NO_THROW(
      root->processCommands("?action=set&path=/local/nothing&format=int&data=1;"
                            "?action=set&path=/local/tcbw&format=int&data=4"));
  session.update();
  EXPECT_EQ(local("/local/tcbw"), "4") << "the commands after the failing one run";
  EXPECT_EQ(local("/local/msgdialog/text"), "Path '/local/nothing' does not exist.");

  auto target = std::make_shared<CommandTarget>("tab0", &session.context);
  root->addChild(target);
  for (const char* format : {"first", "second"}) {
    auto command = std::make_shared<CmdParser>(std::string("action=command&id=tab0&format=") + format);
    session.delayed.push_back(command);
  }
  set("/local/seshdialog/show", "3", CommandSource::server);
  root->processCommands("?action=register");
  EXPECT_TRUE(target->formats.empty()) << "a poll with commands runs no delayed one";
  root->processCommands("");
  EXPECT_EQ(target->formats, std::vector<std::string>{"first"});
  session.update();
  EXPECT_EQ(local("/local/seshdialog/show"), "3");
  root->processCommands("");
  session.update();
  EXPECT_EQ(target->formats, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(local("/local/seshdialog/show"), "0") << "the queue ran empty";
}

// A page object whose change handler refuses one value, as a handler does
// that meets a value it cannot work with.
class RefusingObject : public HTMLObjectBase {
public:
  RefusingObject(const std::string& id, SessionContext* context)
      : HTMLObjectBase(id, "none", "", context), value_i(std::make_shared<LocalParameterInt>(context, 1)) {}
  void bind() { subscribe<RefusingObject>(value_i, "/local/refusing", &RefusingObject::onChange); }
  void onChange(const std::string&) {
    if (value_i->get() == 13) VQ_THROW(VQAPIException("Thirteen is refused."));
    taken.push_back(value_i->get());
  }
  void action(const CmdParser&) override { VQ_THROW(VQAPIException("Object with id 'w0' is already registered.")); }
  std::vector<std::int64_t> taken;

private:
  std::shared_ptr<LocalParameterInt> value_i;
};

// Nothing the page sends ends its session: each failing input fails alone,
// shows its text in the message dialog and leaves the values as they were;
// the commands after it and later polls run.
TEST_F(RootFixture, NoInputOfThePageEndsTheSession) {
  auto refusing = std::make_shared<RefusingObject>("refusing", &session.context);
  root->addChild(refusing);
  refusing->bind();
  refusing->activateSubscriptions();
  set("/local/refusing", "2");
  ASSERT_EQ(refusing->taken, std::vector<std::int64_t>{2});

  const struct Case {
    const char* name;
    std::string commands;
    bool delayed;
    const char* shown;
  } cases[] = {
      {"set of a path without a handler", "?action=set&path=/local/x&format=string&data=1", false,
       "Path '/local/x' does not exist."},
      {"a change handler that throws", "?action=set&path=/local/refusing&format=int&data=13", false,
       "Thirteen is refused."},
      {"a command its object refuses", "?action=command&id=refusing&format=x", false,
       "Object with id 'w0' is already registered."},
      {"a delayed command its object refuses", "action=command&id=refusing&format=x", true,
       "Object with id 'w0' is already registered."},
      {"a wheel turn without a number", "?action=mousewheelh&id=refusing&data=many", false, "bad lexical cast"},
      {"a set without its data", "?action=set&path=/local/logentrytransfer&format=string", false, "vector"},
  };
  std::int64_t tcbw = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set("/local/msgdialog/text", "", CommandSource::server);
    if (c.delayed) {
      session.delayed.push_back(std::make_shared<CmdParser>(c.commands));
      EXPECT_NO_THROW(root->processCommands(""));
    } else {
      EXPECT_NO_THROW(root->processCommands(c.commands +
                                            ";?action=set&path=/local/tcbw&format=int&data=" + std::to_string(++tcbw)));
    }
    EXPECT_NO_THROW(poll());
    EXPECT_NE(local("/local/msgdialog/text").find(c.shown), std::string::npos) << local("/local/msgdialog/text");
    if (!c.delayed) {
      EXPECT_EQ(local("/local/tcbw"), std::to_string(tcbw)) << "the next command ran";
    }
    EXPECT_EQ(local("/local/refusing"), "2") << "the refused value reverted";
    EXPECT_NO_THROW(poll());
  }
  EXPECT_EQ(refusing->taken, (std::vector<std::int64_t>{2, 2})) << "the handler took the reverted value";
  // A field's entry its handler refuses is told beside the field only, in
  // the field's words; the message dialog names no path.
  set("/local/msgdialog/text", "", CommandSource::server);
  root->processCommands("?action=set&id=f9&path=/local/refusing&format=int&data=13");
  const std::string reply = poll();
  EXPECT_NE(reply.find("<data childid=\"f9\" type=\"refusal\">Thirteen is refused.</data>"), std::string::npos)
      << reply;
  EXPECT_EQ(local("/local/msgdialog/text"), "");
  EXPECT_EQ(local("/local/refusing"), "2");
  set("/local/refusing", "5");
  EXPECT_EQ(refusing->taken.back(), 5) << "and takes later values";
  // The session's own ends still end it.
  set("/local/sessionid", "token", CommandSource::server);
  EXPECT_THROW(root->processCommands("?action=unload"), VQHTTPSessionException);
  refusing->deactivateSubscriptions();
  refusing->unregisterIds();
}

TEST_F(RootFixture, TheCommandLogKeepsNoToken) {
  EXPECT_EQ(withoutToken("/download?id=a&vqSessionId=abc&x=1", "abc"), "/download?id=a&vqSessionId=<redacted>&x=1");
  EXPECT_EQ(withoutToken("/?action=set&path=/local/sessionid&format=string&data=f00d", "f00d"),
            "/?action=set&path=/local/sessionid&format=string&data=<redacted>");
  EXPECT_EQ(withoutToken("?vqSessionId=a;?action=set&data=1", ""), "?vqSessionId=<redacted>;?action=set&data=1");
  EXPECT_EQ(withoutToken("/x?myvqSessionId=1", ""), "/x?myvqSessionId=1");
}

TEST_F(RootFixture, OnlyTheServersSetUpCommandSetsTheSessionNumber) {
  test::LogRecorder log;
  set("/local/sessionid", "token-abc", CommandSource::server);
  EXPECT_EQ(local("/local/sessionid"), "7") << "the path holds the number";
  EXPECT_EQ(root->accessToken(), "token-abc");
  EXPECT_TRUE(
      fs::exists(folder / "data" / "Log" / ("UIcommands_log_" + detail::SessionLogs::logName("7", false) + ".txt")));

  for (const std::string path : {"/local/sessionid", "/module/mainframe/devicesettings/path"}) {
    EXPECT_NO_THROW(set(path, "../elsewhere")) << path;
  }
  EXPECT_EQ(local("/local/sessionid"), "7");
  EXPECT_EQ(root->accessToken(), "token-abc");
  EXPECT_EQ(log.startingWith(logging::warning, "Ignored a page's set of ").size(), 2u);
}

// An object that records the zoom gestures it gets.
class ZoomTarget : public HTMLObjectBase {
public:
  using HTMLObjectBase::HTMLObjectBase;
  void onZoom(const std::string& word, std::int64_t a, std::int64_t b) override {
    zooms.push_back(word + " " + std::to_string(a) + " " + std::to_string(b));
  }
  std::vector<std::string> zooms;
};

TEST_F(RootFixture, ASelectCommandIsTheTargetsZoomGesture) {
  auto target = std::make_shared<ZoomTarget>("zp", "", "mainframe", &session.context);
  target->registerId();
  root->link("/?action=select&path=zp&data=zoomrectx&x=150&y=100");
  root->link("/?action=select&path=zp&data=doubleclick&x=0&y=0");
  root->link("/?action=select&path=zp");  // no zoom word: nothing to do
  EXPECT_NO_THROW(root->link("/?action=select&path=gone&data=zoomx"));
  EXPECT_EQ(target->zooms, (std::vector<std::string>{"zoomrectx 150 100", "doubleclick 0 0"}));
  EXPECT_THROW(root->link("/?action=select&data=zoomx"), VQAPIException);
  target->unregisterIds();
}

// An object that records the pointer commands a plot gets: wheel turns,
// drags, clicks and pinches, each with the figures it was handed.
class PointerTarget : public HTMLObjectBase {
public:
  using HTMLObjectBase::HTMLObjectBase;
  void zoomWheelX(double value, double x) override { calls.push_back(text("wheelx", value, x)); }
  void zoomWheelY(double value, double y) override { calls.push_back(text("wheely", value, y)); }
  void onPan(std::int64_t x, std::int64_t y, const std::string& elementId, double velocity, bool live) override {
    calls.push_back(text("pan", double(x), double(y)) + " " + elementId + " " +
                    boost::lexical_cast<std::string>(velocity) + (live ? " live" : " done"));
  }
  void onClicked(const std::string& what, std::int64_t x, std::int64_t y) override {
    calls.push_back(text("clicked", double(x), double(y)) + " " + what);
  }
  void onGesture(double scale, double rotation) override { calls.push_back(text("gesture", scale, rotation)); }
  std::vector<std::string> calls;

private:
  static std::string text(const char* what, double a, double b) {
    return std::string(what) + " " + boost::lexical_cast<std::string>(a) + " " + boost::lexical_cast<std::string>(b);
  }
};

// Every pointer command of a page reaches the object it names with the
// figures the page sent; an object the page names that is gone is warned of
// and nothing else happens; a command lacking what it needs is refused by
// name and reaches no object.
TEST_F(RootFixture, PointerCommandsReachTheirObjectOrAreRefused) {
  auto target = std::make_shared<PointerTarget>("pt", "", "mainframe", &session.context);
  target->registerId();
  const struct Case {
    const char* command;
    const char* call;     // what the object got, or nothing
    const char* refusal;  // the error's text, or nothing
    const char* missing;  // the id warned of, or nothing
  } cases[] = {
      {"?action=mousewheelh&id=pt&data=2&x=300", "wheelx 2 300", "", ""},
      {"?action=mousewheelv&id=pt&data=-2.5&y=150", "wheely -2.5 150", "", ""},
      {"?action=mousewheelh&id=gone&data=2&x=300", "", "", "gone"},
      {"?action=mousewheelh&data=2", "", "Path or data is empty for mousewheelh command.", ""},
      {"?action=mousewheelv&id=pt", "", "Path or data is empty for mousewheelv command.", ""},
      {"?action=pan&path=pt&id=ptpanaxis&x=10&y=-5&velocity=2.5&live=1", "pan 10 -5 ptpanaxis 2.5 live", "", ""},
      {"?action=pan&path=pt&id=ptl0pan&x=0&y=30&live=0", "pan 0 30 ptl0pan 0 done", "", ""},
      {"?action=pan&path=gone&id=x&x=1&y=1", "", "", "gone"},
      {"?action=pan&id=pt&x=1&y=1", "", "Path is empty for pan command.", ""},
      {"?action=clicked&id=pt&data=marker&x=12&y=34", "clicked 12 34 marker", "", ""},
      {"?action=clicked&id=gone&data=marker", "", "", "gone"},
      {"?action=clicked&id=pt&x=1", "", "Data is empty for clicked command.", ""},
      {"?action=gesture&path=pt&scale=0.5&rotation=0", "gesture 0.5 0", "", ""},
      {"?action=gesture&path=gone&scale=2", "", "", "gone"},
      {"?action=gesture&scale=2", "", "Path is empty for gesture command.", ""},
      {"?action=hide&path=pt&data=1", "", "", ""},
      {"?action=hide&path=gone&data=1", "", "", "gone"},
      {"?action=hide&path=pt", "", "Path or data is empty for hide command.", ""},
      {"?action=hide&data=1", "", "Path or data is empty for hide command.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    target->calls.clear();
    test::LogRecorder log;
    std::string refused;
    try {
      root->link(std::string("/") + c.command);
    } catch (const VQAPIException& e) {
      refused = e.what();
    }
    EXPECT_EQ(refused, c.refusal);
    EXPECT_EQ(target->calls,
              std::string(c.call).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    EXPECT_EQ(log.startingWith(logging::warning, "No element found with id "),
              std::string(c.missing).empty()
                  ? std::vector<std::string>{}
                  : std::vector<std::string>{std::string("No element found with id ") + c.missing});
  }
  // The hide command sets and clears the object's inactive state, which the
  // poll's write cycle skips it by.
  root->link("/?action=hide&path=pt&data=1");
  EXPECT_TRUE(target->suppressed());
  root->link("/?action=hide&path=pt&data=0");
  EXPECT_FALSE(target->suppressed());
  target->unregisterIds();
}

// A reload of the page is logged as one and lays the page out anew at the
// size it reports, as a resize does.
TEST_F(RootFixture, AReloadIsLoggedAndSizesThePage) {
  test::LogRecorder log;
  root->link("/?action=reload&x=1234&y=567");
  EXPECT_EQ(root->width(), 1234);
  EXPECT_EQ(root->height(), 567);
  EXPECT_EQ(log.startingWith(logging::status, "Page reload detected.").size(), 1u);
  EXPECT_EQ(log.startingWith(logging::status, std::string(55, '-')).size(), 2u) << "between two separators";
}

TEST_F(RootFixture, AnUnloadEndsANamedSessionAndMalformedCommandsFail) {
  EXPECT_NO_THROW(root->link("/?action=unload"));
  EXPECT_THROW(root->link("no command at all"), VQAPIException);
  set("/local/sessionid", "token", CommandSource::server);
  try {
    root->link("/?action=unload");
    FAIL() << "the unload of a named session ends it";
  } catch (const VQHTTPSessionException& e) {
    EXPECT_STREQ(e.what(), "Closing session 7 due to page unload");
  }
  EXPECT_THROW(root->link("/?action=mousewheelv&data=1"), VQAPIException);
  EXPECT_THROW(root->link("/?action=set&path=/local/tcbw&format=int"), std::out_of_range);
  EXPECT_THROW(root->link("/?action=hide&path=x&data=maybe"), boost::bad_lexical_cast);
}

// What runs is the command the item parses as, and only a whole one: a
// second "?" or a field given twice refuses the item, from any sender; a
// viewer's command runs only when it changes nothing.
TEST_F(RootFixture, AnItemRunsAsOneCommandAndAViewersOnlyWhenItChangesNothing) {
  set("/local/tcbw", "3");
  const struct {
    const char* item = nullptr;
    CommandSource source;
    bool runs = false;
  } cases[] = {
      {"/?action=set&path=/local/tcbw&format=int&data=4?&action=register", CommandSource::page(Role::full), false},
      {"/?action=set&path=/local/tcbw&format=int&data=4&action=register", CommandSource::page(Role::full), false},
      {"/?action=set&path=/local/tcbw&format=int&data=4?&action=register", CommandSource::page(Role::view), false},
      {"/?action=set&path=/local/tcbw&format=int&data=4", CommandSource::page(Role::view), false},
      {"/?action=set&path=/local/tcbw,/local/seshdialog/selecteddevice&format=int&data=4,dev1",
       CommandSource::page(Role::view), false},
      {"/?action=set&path=/local/tcbw&format=int&data=4", CommandSource::page(Role::full), true},
  };
  for (const auto& c : cases) {
    set("/local/tcbw", "3");
    EXPECT_EQ(root->runGuarded([&] { root->link(c.item, c.source); }).empty(), c.runs) << c.item;
    session.update();
    EXPECT_EQ(local("/local/tcbw"), c.runs ? "4" : "3") << c.item;
  }
  // The same within a poll's list, where the items around it still run.
  set("/local/tcbw", "3");
  set("/local/msgdialog/text", "");
  root->processCommands("?action=set&path=/local/tcbw&format=int&data=5;?action=resize&x=800&y=600",
                        CommandSource::page(Role::view));
  session.update();
  EXPECT_EQ(local("/local/tcbw"), "3");
  EXPECT_EQ(root->width(), 800) << "the view ran";
  EXPECT_EQ(local("/local/msgdialog/text"), RoleRules::refusal(Role::view)) << "the page says why";
  root->processCommands(
      "?action=set&path=/local/tcbw&format=int&data=6?&action=resize&x=1;"
      "?action=set&path=/local/tcbw&format=int&data=7");
  session.update();
  EXPECT_EQ(local("/local/tcbw"), "7");
}

TEST_F(RootFixture, ASettingsNameIsOneFileInTheSettingFolder) {
  fs::create_directories(folder / "outside");
  fs::create_symlink(folder / "outside" / "taken.xml", fs::path(props.settingFolder) / "linked.xml");
  struct Case {
    const char* name;
    bool accepted;
  };
  const Case cases[] = {{"settings", true},      {"my.settings-2", true}, {"", false},      {"..", false},
                        {"../outside/x", false}, {"a/b", false},          {"linked", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set("/local/msgdialog/text", "");
    EXPECT_EQ(root->settings().checkedSettingsName(c.name), c.accepted ? c.name : "");
    session.update();
    EXPECT_EQ(local("/local/msgdialog/text").empty(), c.accepted);
  }
}

TEST_F(RootFixture, ASettingsFileIsWrittenOnlyUnderACheckedName) {
  boost::property_tree::ptree tree;
  tree.put("settings.uiSettings.<xmlattr>.version", 3);
  root->settings().saveSettingsFile(tree, "mine");
  std::ifstream written((fs::path(props.settingFolder) / "mine.xml").string());
  const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("<uiSettings version=\"3\"/>"), std::string::npos) << text;
  root->settings().saveSettingsFile(tree, "../escaped");
  EXPECT_FALSE(fs::exists(folder / "escaped.xml"));
}

TEST_F(RootFixture, APageConnectsOnlyToTheConfiguredOrALoopbackServer) {
  test::LogRecorder log;
  // Refused before any packet could leave.
  set("/local/dataserver/ipaddress", "192.0.2.1");
  root->connectServer();
  session.update();
  EXPECT_EQ(local("/local/seshdialog/show"), "1000");
  EXPECT_NE(local("/local/seshdialog/message").find("--allow-any-server"), std::string::npos);
  EXPECT_FALSE(session.connection.isConnected());

  // A loopback address is tried: nothing listens on port 1, so it fails.
  set("/local/seshdialog/show", "0", CommandSource::server);
  set("/local/seshdialog/message", "", CommandSource::server);
  set("/local/dataserver/ipaddress", "127.0.0.1");
  root->connectServer();
  session.update();
  EXPECT_EQ(local("/local/seshdialog/show"), "1000");
  EXPECT_EQ(local("/local/seshdialog/message"), "");
  EXPECT_FALSE(root->deviceSettingsModule());
}

TEST_F(RootFixture, ALogLineFromThePageIsEscapedAndCapped) {
  test::LogRecorder log;
  set("/local/logentrytransfer", "");
  set("/local/logentrytransfer", "first\nforged line " + std::string(1000, 'x'));
  const auto lines = log.startingWith(logging::warning, "Log entry from JS: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find('\n'), std::string::npos);
  EXPECT_NE(lines[0].find("first\\nforged"), std::string::npos);
  EXPECT_LT(lines[0].size(), 400u);
}

// A page's entries reach the process log up to their bound, the rest
// counted; a view-only page's are all counted. The count is said once, when
// the session ends.
TEST(PageLogEntries, AFullPagesAreBoundedAndAViewOnlyPagesCounted) {
  struct Case {
    bool viewOnly;
    std::uint64_t sent;
    std::size_t written;
    std::size_t warned;
  };
  for (const Case& c : {Case{false, 30, 30, 0}, Case{false, 250, 100, 1}, Case{true, 250, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.viewOnly) + " " + std::to_string(c.sent));
    test::LogRecorder log;
    {
      detail::SessionLogs logs;
      std::size_t written = 0;
      for (std::uint64_t i = 0; i < c.sent; ++i) written += logs.takePageEntry(c.viewOnly);
      EXPECT_EQ(written, c.written);
      EXPECT_EQ(log.startingWith(logging::warning, "The page of session ").size(), c.warned);
    }
    const auto said = log.startingWith(logging::status, "The page of session ");
    if (c.written == c.sent) {
      EXPECT_TRUE(said.empty());
    } else {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_NE(said[0].find(" sent " + std::to_string(c.sent - c.written) + " log entries not written."),
                std::string::npos)
          << said[0];
    }
  }
}

TEST_F(RootFixture, BufferSizeMovesTheDeadlineAndStreamingNodesBecomeTheRootsPaths) {
  const std::int64_t deadline = session.streaming.clientDeadline_i;
  set("/local/buffersize", "20");
  EXPECT_EQ(session.streaming.clientDeadline_i, deadline + 10 * 1000000000LL);
  set("/local/buffersize", "5");
  EXPECT_EQ(session.streaming.clientDeadline_i, deadline - 5 * 1000000000LL);
  EXPECT_EQ(session.streaming.requestBufferSize_i, 5);
  // Below a second the views would keep nothing: refused before it is taken,
  // the size stays.
  for (const char* size : {"0", "-3"}) {
    root->processCommands(std::string("?action=set&path=/local/buffersize&format=int&data=") + size);
    session.update();
    EXPECT_EQ(session.streaming.requestBufferSize_i, 5) << size;
    EXPECT_EQ(session.streaming.clientDeadline_i, deadline - 5 * 1000000000LL) << size;
    EXPECT_EQ(local("/local/buffersize"), "5") << size;
    EXPECT_NE(local("/local/msgdialog/text").find("The buffer must hold at least 1 s: it stays at 5 s."),
              std::string::npos)
        << size << ": " << local("/local/msgdialog/text");
  }

  set("/local/streamingnodes", "/dev0/demods/0/sample,,/dev0/auxins/0/sample");
  EXPECT_EQ(root->streamingNodes(), (std::vector<std::string>{"/dev0/demods/0/sample", "", "/dev0/auxins/0/sample"}));
  set("/local/streamingnodes", "");
  EXPECT_TRUE(root->streamingNodes().empty());
}

}  // namespace
}  // namespace norvex
