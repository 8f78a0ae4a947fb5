// The session dialog of the shipped page walked with the full table of
// backing classes: the dialog's element gets the dialog, its fields become
// its children, and its first write moves the help link to its anchor.

#include "ControlMakers.hpp"
#include "ControlsFixture.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLObjectDiv.hpp"
#include "PageBuilder.hpp"
#include "WebServerProperties.hpp"
#include "detail/HTMLSessionDialog.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <fstream>
#include <sstream>

namespace norvex {
namespace test {
namespace {

namespace pt = boost::property_tree;

// The element of `tree` (or below) whose id is `id`, under its tag, in a
// tree of its own; empty when there is none.
pt::ptree elementWithId(const pt::ptree& tree, const std::string& id) {
  for (const auto& child : tree) {
    if (child.first == "<xmlattr>") continue;
    if (child.second.get("<xmlattr>.id", "") == id) {
      pt::ptree found;
      found.add_child(child.first, child.second);
      return found;
    }
    pt::ptree below = elementWithId(child.second, id);
    if (!below.empty()) return below;
  }
  return pt::ptree();
}

TEST(SessionDialogPage, TheShippedPageMakesTheDialog) {
  const std::string resources = VQ_RESOURCE_SOURCE;
  PageSession s;
  std::ifstream config(resources + "/vqHttpConfig.xml");
  std::stringstream configText;
  configText << config.rdbuf();
  s.readRules(configText.str());
  const boost::filesystem::path settings = boost::filesystem::path(testing::TempDir()) /
                                           ("dialogpage_" + std::to_string(::getpid()));
  boost::filesystem::create_directories(settings);
  WebServerProperties props("127.0.0.1", 0, false, "127.0.0.1", 1, resources, settings.string(), s.folder, 0, 5, "");
  s.context.props_i = &props;
  installPageObjectMakers(controlObjectMakers());

  auto owner = std::make_shared<impl::HTMLObjectDiv>("mainframe", "root", "", &s.context);
  owner->registerId();
  pt::ptree page;
  pt::read_xml(resources + "/index.html", page, pt::xml_parser::trim_whitespace);
  pt::ptree tree = elementWithId(page, "seshdialog");
  ASSERT_FALSE(tree.empty()) << "the page holds the dialog";
  createChildrenFromXml(*owner, tree, "mainframe");
  s.update();

  std::shared_ptr<detail::HTMLSessionDialog> dialog;
  for (const auto& child : owner->children()) {
    if (child->id() == "seshdialog") dialog = std::dynamic_pointer_cast<detail::HTMLSessionDialog>(child);
  }
  ASSERT_NE(dialog, nullptr) << "the element names the dialog's class";
  std::set<std::string> fields;
  for (const auto& child : dialog->children()) fields.insert(child->id());
  // The data-server address goes to the page root's connect, which checks
  // it; the dialog's state tells the page when to show the dialog; why a
  // refresh of the device list failed has a sentence and a detail of its own.
  EXPECT_EQ(fields, (std::set<std::string>{"seshdialogtitle", "seshdialogmessage", "seshdialogproblemtext",
                                           "seshdialogproblemdetail", "seshdsip", "seshdsport", "seshstartdevui",
                                           "seshstartui", "seshstartdefault", "seshdialogshow"}));

  ResponseBuilder builder(false);
  dialog->writeUpdate(builder.createResponseChunk(), builder);
  const std::string reply = replyText(builder);
  EXPECT_EQ(dataOf(reply, "seshDialogHelp", "attribute"),
            "{\"data-vqlink\": \"help?section=deviceAndSettingsDialog#noDevicesDiscovered.device.messages\"}")
      << reply;
  EXPECT_EQ(s.paths.getString("/local/seshdialog/title"), "Device and Settings");
  installPageObjectMakers(widgetObjectMakers());
  owner.reset();
  dialog.reset();
  boost::filesystem::remove_all(settings);
}

}  // namespace
}  // namespace test
}  // namespace norvex
