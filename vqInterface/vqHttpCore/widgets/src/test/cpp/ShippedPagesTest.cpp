// The page descriptions we ship, walked as a session walks them with the
// rules and texts we ship: every field gets the object, paths and format it
// is meant to have, the places the side bar and the footer take get none,
// and no rule, format or macro is missing.

#include "HTMLObjectDiv.hpp"
#include "HTMLObjectEdit.hpp"
#include "LogRecorder.hpp"
#include "PageBuilder.hpp"
#include "PageFixture.hpp"
#include "ScriptedDevice.hpp"

#include <boost/property_tree/xml_parser.hpp>

#include <fstream>
#include <sstream>

namespace norvex {
namespace test {
namespace {

namespace pt = boost::property_tree;

const std::string kResources = VQ_RESOURCE_SOURCE;

std::string fileText(const std::string& name) {
  std::ifstream in(kResources + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ShippedSession {
  ScriptedDevice scripted{"dev1234", "QMBLI", {"/DEV1234/DEMODS/0", "/DEV1234/SIGOUTS/0", "/DEV1234/SIGOUTS/1"}};
  PageSession s;

  ShippedSession() {
    // The page's session dialog and the toolbar's node tree, classes of a
    // layer above, stand here as plain divisions: their own tests are
    // theirs; this walk checks the page's fields around and inside them.
    static const PageObjectMakers table = [] {
      PageObjectMakers rows = widgetObjectMakers();
      for (const char* upper : {"HTMLSessionDialog", "HTMLObjectTree"}) {
        rows.emplace(upper, [](const PageObjectArgs& a) {
          return std::make_shared<impl::HTMLObjectDiv>(a.id, a.valueFormat, a.eventHandler, a.context);
        });
      }
      return rows;
    }();
    installPageObjectMakers(table);
    s.device = scripted.detect("dev1234");
    s.readRules(fileText("vqHttpConfig.xml"));
    fillLocalizeReplaceParams(s.localization, kResources + "/localization.xml");
  }

  // Walks a shipped page under a new owner of `ownerId`; the page as written.
  std::string walk(const std::string& name, const std::string& ownerId, const std::string& context) {
    auto owner = std::make_shared<impl::HTMLObjectDiv>(ownerId, "root", "", &s.context);
    owner->registerId();
    owners.push_back(owner);
    pt::ptree tree;
    pt::read_xml(kResources + "/" + name, tree, pt::xml_parser::trim_whitespace);
    replaceLocalizeParams(tree,
                          {{"device", "dev1234"},
                           {"sessionId", "token"},
                           {"websrvrev", "7"},
                           {"webSocketEnabled", "true"},
                           {"loginRequired", "false"},
                           {"roleRefusal", ""}},
                          s.localization, "");
    createChildrenFromXml(*owner, tree, context);
    std::ostringstream text;
    pt::write_xml(text, tree);
    return text.str();
  }

  std::vector<std::shared_ptr<impl::HTMLObjectDiv>> owners;
};

TEST(ShippedPages, FieldsGetTheirObjectsAndNothingIsMissing) {
  ShippedSession w;
  LogRecorder log;
  std::string written = w.walk("index.html", "mainframe", "all");
  written += w.walk("sidebar.html", "sidebarcontent", "sidebarcontent");
  written += w.walk("footer.html", "footercontent", "footercontent");
  for (const auto& line : log.lines()) EXPECT_LT(line.level, logging::warning) << line.text;
  EXPECT_EQ(written.find('$'), std::string::npos) << "a macro is left";

  struct Field {
    const char* id;
    bool device;
    const char* path;
    const char* format;
  };
  const Field fields[] = {
      {"vqtheme", false, "/local/theme", "int"},
      {"tbsettingsfile", false, "/local/settingsfile", "string"},
      {"seshdialogshow", false, "/local/seshdialog/show", "int"},
      {"ftclockbase", true, "/dev1234/clockbase", "double"},
      {"localbuffersize", false, "/local/buffersize", "int"},
      {"localstreamingnodes", false, "/local/streamingnodes", "string"},
      {"localfileformat", false, "/local/fileformat", "int"},
      {"localcsvdelimiter", false, "/local/csvdelimiter", "string"},
      {"localstreaming", false, "/local/streaming", "bool"},
      {"localstreamingfolder", false, "/local/streamingfolder", "string"},
      {"localstreamingbytes", false, "/local/streamingbytes", "int"},
      {"sbdataserverip", false, "/local/dataserver/ipaddress", "string"},
      {"sbdataserverport", false, "/local/dataserver/port", "int"},
      {"ftmessage", false, "/local/footermessage", "string"},
      {"ftdevicetime", true, "/dev1234/status/time", "int"},
      {"ftclkfail", false, "/local/status/clkfail", "int"},
      {"ftpackageloss", false, "/local/status/packageloss", "int"},
      {"ftsampleloss", false, "/local/status/sampleloss", "int"},
      {"ftcalfail", false, "/local/status/calfail/current", "int"},
  };
  for (const Field& field : fields) {
    SCOPED_TRACE(field.id);
    const auto object = w.s.ids.get(field.id);
    EXPECT_EQ(std::dynamic_pointer_cast<impl::HTMLObjectEdit>(object) != nullptr, field.device);
    EXPECT_EQ(std::dynamic_pointer_cast<impl::HTMLObjectEditModule>(object) != nullptr, !field.device);
    EXPECT_EQ(object->paths(), std::vector<std::string>{field.path});
    EXPECT_EQ(object->typeName(), field.format);
  }
  // The toolbar's node tree and its field hold the same recorded nodes.
  EXPECT_EQ(w.s.ids.get("tbrecnodes")->paths(), std::vector<std::string>{"/local/streamingnodes"});
  EXPECT_FALSE(w.s.ids.has("sidebar"));
  EXPECT_FALSE(w.s.ids.has("footer"));
  // The fields the session fills in are read-only on the page.
  for (const char* id : {"localstreamingfolder", "localstreamingbytes", "ftmessage", "ftdevicetime", "ftclkfail",
                         "ftpackageloss", "ftsampleloss", "ftcalfail"}) {
    const std::size_t start = written.find("id=\"" + std::string(id) + "\"");
    ASSERT_NE(start, std::string::npos) << id;
    const std::string element = written.substr(start, written.find('>', start) - start);
    EXPECT_NE(element.find("readonly=\"true\""), std::string::npos) << element;
  }
}

// The select a control writes for its own /local path (a tree's filter
// choice) takes a format from the shipped defaults.
TEST(ShippedPages, ASelectWithoutRuleHoldsANumber) {
  ShippedSession w;
  std::ofstream(w.s.folder + "/choice.html") << R"(<div><select id="choice" data-vqpath="/local/choice"/></div>)";
  LogRecorder log;
  auto owner = std::make_shared<impl::HTMLObjectDiv>("mainframe", "root", "", &w.s.context);
  owner->registerId();
  loadPageDescription(*owner, "choice.html", {}, "all");
  EXPECT_EQ(w.s.ids.get("choice")->typeName(), "int");
  for (const auto& line : log.lines()) EXPECT_LT(line.level, logging::warning) << line.text;
}

}  // namespace
}  // namespace test
}  // namespace norvex
