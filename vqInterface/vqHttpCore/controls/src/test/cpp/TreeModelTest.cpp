// The tree model: branches by path element, byte-wise child order, and the
// JSON of the node picker, whose single-child chains collapse into their
// last member titled with its "display" text.

#include "ControlsFixture.hpp"
#include "HTMLObjectSingleTree.hpp"
#include "TreeBranch.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace test {
namespace {

using detail::HTMLObjectSingleTree;
using detail::TreeBranch;

TEST(TreeModel, BranchesByPathElement) {
  TreeBranch root;
  // Paths of slashes only, or nothing, are the branch itself.
  EXPECT_EQ(&root[""], &root);
  EXPECT_EQ(&root["///"], &root);
  TreeBranch& b = root["/a/b"];
  EXPECT_EQ(&root["//a//b/"], &b) << "empty pieces are dropped, branches reused";
  EXPECT_EQ(&root["a/b"], &b);
  ASSERT_EQ(root.children().size(), 1u);
  const TreeBranch& a = root.children().at("a");
  EXPECT_EQ(a.key(), "/a");
  EXPECT_EQ(b.key(), "/a/b");
  EXPECT_EQ(b.parent(), &a);
  EXPECT_EQ(a.parent(), &root);

  // Below the root only the branch itself can be asked for.
  TreeBranch& inner = root["/a"];
  EXPECT_EQ(&inner["/"], &inner);
  EXPECT_THROW(inner["c"], VQException);
  EXPECT_EQ(inner.children().size(), 1u) << "nothing created by the refused call";

  // An owner's key survives a later walk through the branch.
  b.setKey("/node.x");
  root["/a/b/c"];
  EXPECT_EQ(b.key(), "/node.x");
  EXPECT_EQ(b.children().at("c").key(), "/node.x/c") << "children take their parent's key";
}

struct PickerCase {
  const char* name;
  std::vector<std::string> paths;
  std::string json;
};

std::string leaf(const std::string& title, const std::string& key) {
  return "{\"title\":\"" + title + "\",\"key\":\"" + key + "\",\"icon\":false,\"isFolder\":false}\n";
}
std::string folder(const std::string& title, const std::string& children) {
  return "{\"title\":\"" + title + "\",\"isFolder\":true,\"icon\":false,\"children\":[" + children + "]}\n";
}

TEST(TreeModel, PickerJson) {
  const PickerCase cases[] = {
      {"nothing", {}, leaf("", "")},
      {"chain collapses into the leaf, titled by display",
       {"/DEV0/DEMODS/0/SAMPLE"},
       folder("", leaf("sample", "/dev0/demods/0/sample"))},
      {"byte-wise order of children",
       {"/dev0/n/2", "/dev0/n/10", "/dev0/n/1", "/dev0/n/0"},
       folder("", folder("n", leaf("0", "/dev0/n/0") + "," + leaf("1", "/dev0/n/1") + "," + leaf("10", "/dev0/n/10") +
                                  "," + leaf("2", "/dev0/n/2")))},
      {"a chain ends in a folder titled by display; its children by treeDisplay first",
       {"/dev0/demods/0/sample", "/dev0/demods/0/rate"},
       folder("", folder("0", leaf("rate", "/dev0/demods/0/rate") + "," + leaf("Sample 0", "/dev0/demods/0/sample")))},
      {"a collapsed child below a folder",
       {"/dev0/demods/0/sample", "/dev0/demods/1/sample"},
       folder("", folder("demods",
                         leaf("sample", "/dev0/demods/0/sample") + "," + leaf("sample", "/dev0/demods/1/sample")))},
      {"titles and keys are JSON strings", {"/dev0/a\"b"}, folder("", leaf("a\\\"b", "/dev0/a\\\"b"))},
  };
  PageSession s(1, VQ_API_VERSION_5, kTreeSignalProps);
  for (const PickerCase& c : cases) {
    auto picker = std::make_shared<HTMLObjectSingleTree>(
        "p", "string", "root", &s.context, ruleOf("<rule><path-matcher>.*</path-matcher></rule>"), c.paths);
    EXPECT_EQ(picker->treeJson(), c.json) << c.name;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
