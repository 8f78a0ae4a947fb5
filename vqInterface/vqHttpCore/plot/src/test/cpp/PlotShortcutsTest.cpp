// The plot's shortcut help: its box shown and hidden by the page-wide
// preference, and its toggle command with and without data.

#include "CmdParser.hpp"
#include "PlotFixture.hpp"
#include "XmlLint.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace test {
namespace {

// Lends the help box what it is built on. The box keeps company with the addresses of the members
// declared before it, so it is made in the constructor body, once they all exist, and as the last
// member it is released first.
struct HelpSession {
  HelpSession() : xLimit(range(104, 600)), yLimit(range(32, 200)) {
    help = std::make_shared<SVGShortcuts>("ps0", "svg", "p", &session.context, &pan, &xLimit, &yLimit);
  }
  static Limit range(std::int64_t offset, std::int64_t length) {
    Limit limit;
    limit.setScreenOffset(offset);
    limit.setScreenLength(length);
    return limit;
  }
  PageSession session;
  impl::EventHandlerPan pan{"p", impl::kEventsPan, "!global"};
  Limit xLimit;
  Limit yLimit;
  std::shared_ptr<SVGShortcuts> help;
};

TEST(PlotShortcuts, BoxShownAndHidden) {
  if (!haveXmllint()) GTEST_SKIP() << "no xmllint";
  HelpSession s;
  s.session.display.showShortcuts = true;
  const std::string shown = "<reply>" + fullWrite(*s.help) + "</reply>";
  ASSERT_EQ(xmllint(shown).status, 0) << shown;
  // The class is compared whole, so this finds the box only in its active state. The horizontal
  // range ends at 104 + 600 = 704, which puts the shown box 387 pixels left of that end.
  EXPECT_EQ(xpath(shown, "string(//*[@class='plothotkeys active']/@transform)"), "translate(317,32)");
  EXPECT_EQ(xpath(shown, "count(//*[local-name()='text'])"), "16");
  EXPECT_EQ(xpath(shown, "string(//*[@class='toggle']/@transform)"), "translate(361.5,5.5)");
  EXPECT_EQ(xpath(shown, "string(//*[@class='close-btn-bg']/@onclick)"),
            "vq.transport.sendCommand('ps0','toggle',false)");

  // The same object is written again, so the second drawing must follow the preference as it
  // stands then.
  s.session.display.showShortcuts = false;
  const std::string hidden = "<reply>" + fullWrite(*s.help) + "</reply>";
  // 371 pixels right of the shown place, 16 short of the range's end at 704; the group stays but
  // has no children.
  EXPECT_EQ(xpath(hidden, "string(//*[@class='plothotkeys']/@transform)"), "translate(688,32)");
  EXPECT_EQ(xpath(hidden, "count(//*[@class='plothotkeys']/*)"), "0");
}

TEST(PlotShortcuts, ToggleCommand) {
  HelpSession s;
  // The cases share this value and run in order: the first must leave the initial 1, upper-case
  // TRUE gives 0, lower-case true brings back 1, and the unknown action must keep it.
  const std::string path = "/local/showplotshortcuts";
  const struct Case {
    const char* query;
    const char* failure;
    std::int64_t expected;
  } cases[] = {
      {"action=toggle", "No data for shortcut toggling provided!", 1},
      {"action=toggle&data=TRUE", "", 0},
      {"action=toggle&data=true", "", 1},
      {"action=other", "", 1},
  };
  auto owner = std::make_shared<Recorder>(&s.session.context);
  auto value = std::make_shared<LocalParameterInt>(&s.session.context, 1);
  owner->subscribe(value, path, &Recorder::changed);
  for (const Case& c : cases) {
    // Stays empty unless the action throws, so an empty expected text means no exception.
    std::string failure;
    try {
      s.help->action(CmdParser(c.query));
    } catch (const std::exception& e) {
      failure = e.what();
    }
    EXPECT_EQ(failure, c.failure) << c.query;
    EXPECT_EQ(s.session.paths.getInt(path), c.expected) << c.query;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
