// The commands the browser's plot script sends (the texts its browser check
// expects) as the session's command parser reads them: each field arrives
// with the value the script meant, hostile paths included.

#include "CmdParser.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace test {
namespace {

TEST(PlotCommands, ScriptTextsReadBackByTheParser) {
  struct Case {
    const char* text;  // without the leading "?"
    const char* action;
    const char* path;
    const char* id;
    const char* data;
    std::int64_t x, y;
    bool live;
    double scale;
  };
  const Case cases[] = {
      {"action=mousewheelh&id=p1&data=2&x=300", "mousewheelh", "", "p1", "2", 300, 0, false, 1},
      {"action=mousewheelv&id=p1&data=-2&y=150", "mousewheelv", "", "p1", "-2", 0, 150, false, 1},
      {"action=gesture&path=p1&scale=0.367879&rotation=0", "gesture", "p1", "", "", 0, 0, false, 0.367879},
      {"action=pan&path=p1&id=p1panaxis&x=10&y=-5&live=1&velocity=2.5", "pan", "p1", "p1panaxis", "", 10, -5, true, 1},
      {"action=pan&path=p1m0&id=p1m0ly&x=0&y=30&live=0&velocity=0", "pan", "p1m0", "p1m0ly", "", 0, 30, false, 1},
      {"action=select&path=p1&data=zoomrectx&x=150&y=100", "select", "p1", "", "zoomrectx", 150, 100, false, 1},
      {"action=select&path=p1&data=doubleclick&x=0&y=0", "select", "p1", "", "doubleclick", 0, 0, false, 1},
      {"action=set&path=/local/p1/mappingx&format=int&data=2", "set", "/local/p1/mappingx", "", "2", 0, 0, false, 1},
      {"action=set&path=/local/p1/x%26y%3Bz%3C/svg%3E&format=int&data=1", "set", "/local/p1/x&y;z</svg>", "", "1", 0, 0,
       false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CmdParser command(c.text);
    EXPECT_EQ(command.getAction(), c.action);
    EXPECT_EQ(command.getPaths().empty() ? "" : command.getPaths()[0], c.path);
    EXPECT_EQ(command.getPaths().size(), *c.path ? 1u : 0u);
    EXPECT_EQ(command.getId(), c.id);
    EXPECT_EQ(command.getData().empty() ? "" : command.getData()[0], c.data);
    EXPECT_EQ(command.getX(), c.x);
    EXPECT_EQ(command.getY(), c.y);
    EXPECT_EQ(command.getLive(), c.live);
    EXPECT_DOUBLE_EQ(command.getScale(), c.scale);
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
