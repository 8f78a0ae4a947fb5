// The fields of the page the root builds, over the polls after the first:
// a read-only rule holds when the recorded nodes change, and a field whose
// value stays sends nothing.

#include "ResponseChunk.hpp"
#include "RootFixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace norvex {
namespace {

using test::RootFixture;

struct RootPage : RootFixture {
  RootPage() {
    session.readRules(R"(<config>
      <rule data-vqconfig="ro" format="string" readonly="true"/>
      <rule data-vqconfig="text" format="string"/>
    </config>)");
    std::ofstream(session.folder + "/index.html") << R"(<html><body>
      <input id="folder" type="text" data-vqpath="/local/streamingfolder" data-vqconfig="ro"/>
      <input id="delimiter" type="text" data-vqpath="/local/csvdelimiter" data-vqconfig="text"/>
    </body></html>)";
    root->buildInitialPage();
  }
  std::string poll() {
    session.update();
    ResponseBuilder builder(false);
    root->writeUpdate(builder.createResponseChunk(), builder);
    std::string text;
    for (const auto& chunk : builder.chunks()) text += chunk->str();
    return text;
  }
};

TEST_F(RootPage, ARulesReadOnlyHoldsWhenTheRecordedNodesChange) {
  const std::string first = poll();
  EXPECT_NE(first.find("<data childid=\"folder\" type=\"readonly\">1</data>"), std::string::npos) << first;
  EXPECT_EQ(poll(), "");
  set("/local/streamingnodes", "/dev0/demods/0/sample,/dev0/demods/1/sample");
  EXPECT_EQ(root->paths(), (std::vector<std::string>{"/dev0/demods/0/sample", "/dev0/demods/1/sample"}));
  EXPECT_EQ(poll(), "");
  set("/local/streamingnodes", "");
  EXPECT_EQ(poll(), "");
}

}  // namespace
}  // namespace norvex
