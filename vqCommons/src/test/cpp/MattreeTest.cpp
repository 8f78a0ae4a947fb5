// The path tree behind nested MATLAB structures.

#include "Mattree.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace norvex {
namespace {

// Writes a branch as one (key,index) pair per step, so that a table row can hold the expected
// branch as plain text.
std::string show(const mattreeBranch& branch) {
  std::ostringstream out;
  for (const auto& step : branch) out << "(" << step.key << "," << step.index << ")";
  return out.str();
}

// A number is no step of its own but the index of the field after it: demods/3/sample gives
// (demods,0)(sample,3). Of several numbers in a row the last counts, and one at the end of the
// path indexes a field named value. Only a part made of digits alone is a number, so 12a stays a
// field name; empty parts between slashes are dropped.
TEST(Mattree, PathsSplitIntoBranches) {
  struct Case {
    const char* path;
    const char* branch;
  };
  const Case cases[] = {
      {"/dev123/demods/0/sample", "(dev123,0)(demods,0)(sample,0)"},
      {"dev123//demods/0/sample/", "(dev123,0)(demods,0)(sample,0)"},
      {"/dev123/demods/3/sample", "(dev123,0)(demods,0)(sample,3)"},
      {"/dev123/a/0/b/3", "(dev123,0)(a,0)(b,0)(value,3)"},
      {"/a/2/5/b", "(a,0)(b,5)"},
      {"/7/a", "(a,7)"},
      {"/a/00012/b", "(a,0)(b,12)"},
      {"/a/12a/b", "(a,0)(12a,0)(b,0)"},
      {"/Dev1/ZZ x", "(Dev1,0)(ZZ x,0)"},
      {"", ""},
      {"///", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(pathToBranch(c.path)), c.branch) << c.path;
    EXPECT_EQ(show(pathToBranchMat(c.path)), c.branch) << c.path;
  }
}

// The three indices fail at different sizes: 4294967295 still fits 32 bits, the long run of nines
// does not fit even 64, and 65536 is the first one past the limit.
TEST(Mattree, HugeIndicesAreRefusedNamingThePath) {
  for (const char* path : {"/a/4294967295/b", "/a/99999999999999999999999/b", "/a/65536/b"}) {
    try {
      pathToBranch(path);
      ADD_FAILURE() << path;
    } catch (const VQException& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
  // The highest index accepted, one below the refused 65536.
  EXPECT_EQ(show(pathToBranch("/a/65535/b")), "(a,0)(b,65535)");
  mattree<std::shared_ptr<int>> tree;
  // The limit also holds for an index handed straight to the tree, with no path parsed.
  EXPECT_THROW(tree("f", 70000), VQException);
}

// A value type like the client nodes: a shared reference to something that
// can be empty.
struct Data {
  std::string text;
  bool empty() const { return text.empty(); }
};
using Ref = std::shared_ptr<Data>;

// The Ref is never null: data("") points to a Data whose empty() is true, which is how the tests
// make an empty node.
Ref data(const std::string& text) { return std::make_shared<Data>(Data{text}); }

// Renders a walked tree as text: {field:[elements]} or the leaf's text.
struct TextTarget {
  // Holds either a leaf's text or a structure array. Elements come first in columns, so
  // columns[c][f] is field f of element c.
  struct Result {
    std::string leaf;
    std::vector<std::string> fields;
    std::vector<std::vector<std::string>> columns;
  };
  Result empty() { return {"<empty>", {}, {}}; }
  Result leaf(const Ref& value) { return {value->text, {}, {}}; }
  Result makeStruct(std::size_t columns, const std::vector<std::string>& fields) {
    Result r;
    r.fields = fields;
    // Each cell starts as <unset>, so a field the walk never sets can be told from one it sets to
    // <empty>.
    r.columns.assign(columns, std::vector<std::string>(fields.size(), "<unset>"));
    return r;
  }
  void setField(Result& s, std::size_t column, std::size_t field, Result element) {
    // The element is turned into text at once, so nested structures are rendered from the inside
    // out. at() throws on a bad column or field instead of writing outside the vectors.
    s.columns.at(column).at(field) = text(element);
  }
  static std::string text(const Result& r) {
    // A result with neither fields nor columns counts as a leaf.
    if (r.fields.empty() && r.columns.empty()) return r.leaf;
    std::string out = "{";
    // Printed field by field although stored element by element: two elements with fields a and b
    // give {a:[a0,a1] b:[b0,<unset>]}.
    for (std::size_t f = 0; f < r.fields.size(); ++f) {
      out += (f ? " " : "") + r.fields[f] + ":[";
      for (std::size_t c = 0; c < r.columns.size(); ++c) out += (c ? "," : "") + r.columns[c][f];
      out += "]";
    }
    return out + "}";
  }
};

// The whole path from entries to text: build the tree, walk it with a TextTarget, render the
// result.
std::string walked(const std::map<std::string, Ref>& entries) {
  auto tree = mattreeBuild<Ref>(entries);
  TextTarget target;
  return TextTarget::text(mattreeWalk(tree, target));
}

TEST(Mattree, TreesWalkIntoNestedStructures) {
  struct Case {
    const char* what;
    std::map<std::string, Ref> entries;
    const char* expected;
  };
  // Samples 0 and 2 make three elements, and the gap at 1 is set to <empty>; a field shorter than
  // its neighbour leaves the trailing cells <unset>. The map hands over the paths in byte order,
  // whatever order a row lists them in: '0' sorts before 's', so demods/sample comes after
  // demods/0/sample and replaces it at (sample,0).
  const Case cases[] = {
      {"empty tree", {}, "<empty>"},
      {"a path of slashes assigns the root", {{"///", data("r")}}, "r"},
      {"a number makes the next field a structure array",
       {{"/d/demods/0/sample", data("s0")}, {"/d/demods/2/sample", data("s2")}},
       "{d:[{demods:[{sample:[s0,<empty>,s2]}]}]}"},
      {"a node with fields hides its own value", {{"/d/a", data("a")}, {"/d/a/b", data("b")}}, "{d:[{a:[{b:[b]}]}]}"},
      {"the later path in order replaces the earlier",
       {{"/d/demods/0/sample", data("first")}, {"/d/demods/sample", data("second")}},
       "{d:[{demods:[{sample:[second]}]}]}"},
      {"shorter fields stay unset in trailing elements",
       {{"/d/0/a", data("a0")}, {"/d/1/a", data("a1")}, {"/d/0/b", data("b0")}},
       "{d:[{a:[a0,a1] b:[b0,<unset>]}]}"},
      {"upper case sorts first", {{"/d/alpha", data("a")}, {"/d/Zeta", data("z")}}, "{d:[{Zeta:[z] alpha:[a]}]}"},
      {"an empty node gives the empty value", {{"/d/e", data("")}}, "{d:[{e:[<empty>]}]}"},
  };
  for (const auto& c : cases) EXPECT_EQ(walked(c.entries), c.expected) << c.what;
}

// As walked(), but with the builder that keeps colliding values.
std::string walkedKeepingAll(const std::map<std::string, Ref>& entries) {
  auto tree = mattreeBuildKeepingAll<Ref>(entries);
  TextTarget target;
  return TextTarget::text(mattreeWalk(tree, target));
}

TEST(Mattree, KeepingAllMovesCollidingValuesToNumberedFields) {
  struct Case {
    const char* what;
    std::map<std::string, Ref> entries;
    const char* expected;
  };
  // A value that loses its place moves to the field's name with _1, _2 and so on, at the index it
  // had: s2 stays the third element of s_1. In /d/1/0 the last number counts, so it means
  // (value,0), the same place as /d/2/0 and /d/value. A value at the root has no field name and
  // goes to value_1.
  const Case cases[] = {
      {"a parent's own value beside its structure",
       {{"/d/a", data("a")}, {"/d/a/b", data("b")}},
       "{d:[{a:[{b:[b]}] a_1:[a]}]}"},
      {"the last of paths to one position keeps it",
       {{"/d/n/0", data("zero")}, {"/d/n/value", data("value")}},
       "{d:[{n:[{value:[value] value_1:[zero]}]}]}"},
      {"three to one position, numbered in path order",
       {{"/d/1/0", data("p")}, {"/d/2/0", data("q")}, {"/d/value", data("r")}},
       "{d:[{value:[r] value_1:[p] value_2:[q]}]}"},
      {"a number a path names is skipped",
       {{"/d/a", data("a")}, {"/d/a/b", data("b")}, {"/d/a_1", data("x")}},
       "{d:[{a:[{b:[b]}] a_1:[x] a_2:[a]}]}"},
      {"at the element index the value had",
       {{"/d/2/s", data("s2")}, {"/d/2/s/t", data("t2")}},
       "{d:[{s:[<empty>,<empty>,{t:[t2]}] s_1:[<empty>,<empty>,s2]}]}"},
      {"a root value", {{"/", data("r")}, {"/d", data("d")}}, "{d:[d] value_1:[r]}"},
      {"no collision: as mattreeBuild",
       {{"/d/demods/0/sample", data("s0")}, {"/d/demods/2/sample", data("s2")}},
       "{d:[{demods:[{sample:[s0,<empty>,s2]}]}]}"},
  };
  for (const auto& c : cases) EXPECT_EQ(walkedKeepingAll(c.entries), c.expected) << c.what;
}

TEST(Mattree, MissingMarksAndValues) {
  mattree<Ref> root;
  // The call creates what the path lacks, here (d,0)(x,0)(y,2), and returns the last node. That
  // node carries the missing mark until it is cleared, so reading it throws.
  mattree<Ref>& leaf = root(pathToBranch("/d/x/2/y"));
  EXPECT_TRUE(leaf.missing());
  EXPECT_THROW(leaf.children(), VQException);
  EXPECT_THROW(leaf.get_value(), VQException);
  EXPECT_FALSE(root("d", 0)("x", 0).missing()) << "fillers exist from the start";
  EXPECT_FALSE(root("d", 0).missing()) << "a field below cleared the mark";
  // Takes the mark off the node, which then gets a value that is itself empty. The message checked
  // below shows that reading it fails for that reason.
  mattree<Ref>::clearMissingUpward(&leaf);
  leaf = data("");
  try {
    leaf.get_value();
    ADD_FAILURE();
  } catch (const VQException& e) {
    EXPECT_STREQ(e.what(), "Empty field. Tried to read from an empty field.");
  }
  leaf = data("v");
  EXPECT_EQ(leaf.get_value()->text, "v");

  mattree<Ref> copy(root);
  // Puts a new Ref into the copy's own node. If the copy shared its nodes with root, leaf would
  // read "changed".
  copy(pathToBranch("/d/x/2/y")) = data("changed");
  EXPECT_EQ(leaf.get_value()->text, "v") << "a copy is deep";
  EXPECT_EQ(root.children(), (std::map<std::string, std::uint64_t>{{"d", 1}}));
  // children() maps a field name to its number of elements: y was made at index 2, so elements 0
  // and 1 were created with it and the count is 3.
  EXPECT_EQ(root("d", 0)("x", 0).children(), (std::map<std::string, std::uint64_t>{{"y", 3}}));
}

}  // namespace
}  // namespace norvex
