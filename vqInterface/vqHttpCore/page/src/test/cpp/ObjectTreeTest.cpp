// The page-object tree: child order, ids in the registry, the write cycle
// with its change marks, resizing, the default pan handler and the session's
// unique ids.

#include "HTMLObjectBase.hpp"
#include "LogRecorder.hpp"
#include "PageFixture.hpp"
#include "VQAPIException.hpp"

#include <limits>

namespace norvex {
namespace test {
namespace {

// Writes "<id>" in full and "(<id>)" when only its children are walked.
class Node : public HTMLObjectBase {
public:
  // Children are sorted by position. The default of 1000 is shared by most nodes here, so a test
  // moves a node ahead of or behind its siblings with 999 or 1001.
  Node(SessionContext* context, const std::string& id, std::int32_t position = 1000, std::int64_t minWidth = 1)
      : HTMLObjectBase(id, "string", "parent", context), minWidth_i(minWidth) {
    // Assigned in the body because the member belongs to the base class and cannot stand in this
    // initializer list.
    position_i = position;
  }
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override {
    chunk << "<" << id_i << ">";
    writeChildren(chunk, builder);
  }
  // The guard keeps a changed node from showing up in both forms: its output comes from write()
  // alone.
  void writeBegin(ResponseChunk& chunk, ResponseBuilder&) override {
    if (!isChanged()) chunk << "(" << id_i << ")";
  }
  void afterWrite() override { ++afterWrites; }
  std::int64_t minWidth() const override { return minWidth_i; }
  int afterWrites = 0;

private:
  std::int64_t minWidth_i;
};

// Runs one whole write cycle and returns its text. The cycle uses up the change marks, so a second
// call on an untouched tree gives "(r)(a)" where the first gave "<r><a>".
std::string written(HTMLObjectBase& root) {
  ResponseBuilder builder(false);
  ResponseChunk& chunk = builder.createResponseChunk();
  root.writeUpdate(chunk, builder);
  return chunk.str();
}

TEST(ObjectTree, ChildOrderAndIds) {
  PageSession s;
  auto root = std::make_shared<Node>(&s.context, "root");
  // No parent adds the root, so it has to enter its id itself; the children are registered by
  // addChild.
  root->registerId();
  for (const char* id : {"a", "b", "c"}) root->addChild(std::make_shared<Node>(&s.context, id));
  // 999 sorts before the three nodes at 1000 and 1001 after them, although both are added last.
  // Nodes of equal position keep the order in which they were added.
  root->addChild(std::make_shared<Node>(&s.context, "first", 999));
  root->addChild(std::make_shared<Node>(&s.context, "last", 1001));
  std::string order;
  for (const auto& child : root->children()) order += child->id() + " ";
  EXPECT_EQ(order, "first a b c last ");
  // Numbers count from 0 in order of registration: root 0, a 1, b 2.
  EXPECT_EQ(s.ids.get("b")->creationNumber(), 2u);

  EXPECT_NE(failureOf([&] {
              root->addChild(std::make_shared<Node>(&s.context, "a"));
            }).find("Object with id 'a' is already registered."),
            std::string::npos);
  EXPECT_EQ(root->children().size(), 5u);
  EXPECT_EQ(s.ids.get("a")->creationNumber(), 1u) << "the failed child takes no registration with it";
  root->addChild(std::make_shared<Node>(&s.context, ""));
  // The six are root, a, b, c, first and last; the nameless child joins the tree without an entry.
  EXPECT_EQ(s.ids.size(), 6u) << "an empty id is not registered";

  // Removing a child removes the ids of its subtree.
  auto branch = s.ids.get("b");
  branch->addChild(std::make_shared<Node>(&s.context, "leaf"));
  EXPECT_EQ(root->removeChild(branch), 1u);
  // The local pointer still keeps the branch and its leaf alive, so the id is missing because
  // removeChild took it out, not because the object died.
  EXPECT_NE(failureOf([&] { s.ids.get("leaf"); }).find("Object with id 'leaf' is not found."), std::string::npos);
  EXPECT_EQ(s.ids.remove("leaf"), 0u);

  // A registered object whose owners let go reads as destroyed until its
  // entry is removed.
  HTMLIdMap map;
  auto lone = std::make_shared<Node>(&s.context, "lone");
  // The map does not keep the object alive: the reset below destroys it, yet its entry stays and
  // goes on blocking the id.
  map.add(lone);
  lone.reset();
  EXPECT_NE(failureOf([&] { map.get("lone"); }).find("' is already destroyed."), std::string::npos);
  EXPECT_NE(failureOf([&] { map.add(std::make_shared<Node>(&s.context, "lone")); }).find("already registered"),
            std::string::npos);
}

TEST(ObjectTree, WritesInFullOnlyWhatChanged) {
  PageSession s;
  auto root = std::make_shared<Node>(&s.context, "r");
  // addChild hands back a base pointer; the cast is needed to read the counter that only Node has.
  auto a = std::static_pointer_cast<Node>(root->addChild(std::make_shared<Node>(&s.context, "a")));
  auto b = std::static_pointer_cast<Node>(root->addChild(std::make_shared<Node>(&s.context, "b")));
  b->addChild(std::make_shared<Node>(&s.context, "c"));
  // New nodes start out changed, so the first cycle writes all of them in full.
  EXPECT_EQ(written(*root), "<r><a><b><c>");
  EXPECT_EQ(written(*root), "(r)(a)(b)(c)");
  // The mark covers this node alone: its child c stays in the short form. invalidate() below
  // reaches the whole tree.
  b->markChanged();
  EXPECT_EQ(written(*root), "(r)(a)<b>(c)");
  root->invalidate();
  EXPECT_EQ(written(*root), "<r><a><b><c>");

  b->setSuppressed(true);
  const std::uint64_t writes = b->writeCount();
  // Suppressing b silences its subtree too, so c is missing as well.
  EXPECT_EQ(written(*root), "(r)(a)");
  EXPECT_EQ(b->writeCount(), writes);
  // There were five cycles in this test; b sat out the last one, which leaves it at four.
  EXPECT_EQ(a->afterWrites, 5);
  EXPECT_EQ(b->afterWrites, 4);
}

TEST(ObjectTree, ResizeGivesChildrenTheParentsSize) {
  PageSession s;
  auto root = std::make_shared<Node>(&s.context, "r");
  auto narrow = root->addChild(std::make_shared<Node>(&s.context, "n"));
  auto wide = root->addChild(std::make_shared<Node>(&s.context, "w", 1000, 500));
  root->setSize(300, 200);
  // These cycles use up the marks left by construction and sizing, so that the output checked
  // later comes from onResize.
  written(*root);
  written(*root);
  // The arguments differ from the root's size on purpose: the children end up with the root's 300
  // by 200, not with 1 by 10.
  root->onResize(1, 10);
  EXPECT_EQ(narrow->width(), 300);
  EXPECT_EQ(wide->width(), 500) << "its minimum width";
  EXPECT_EQ(wide->height(), 200);
  EXPECT_EQ(written(*root), "<r><n><w>");
  // The narrow child already has 300 by 200 and stays unmarked. The wide one is held at 500, never
  // matches 300, and so is written in full at each resize.
  root->onResize(300, 200);
  EXPECT_EQ(written(*root), "<r>(n)<w>") << "the wide child differs from the parent's size";
}

TEST(ObjectTree, DefaultPanHandlerAndSessionIds) {
  LogRecorder log;
  PageSession s;
  auto x = std::make_shared<Node>(&s.context, "x");
  x->onPan(1, 2, "y", 0.5, true);
  EXPECT_EQ(log.startingWith(logging::error, "Default"),
            std::vector<std::string>{"Default (empty) pan handler reached on id=x for id=y"});

  EXPECT_EQ(s.context.generateSUID(), 0u);
  EXPECT_EQ(s.context.generateSUID(), 1u);
  PageSession other;
  EXPECT_EQ(other.context.generateSUID(), 0u);
  // At the largest value the counter must fail rather than wrap to 0, which would hand out used
  // ids again. The failed call leaves it where it was.
  s.context.suidCounter_i = std::numeric_limits<std::uint64_t>::max();
  EXPECT_NE(failureOf([&] { s.context.generateSUID(); }).find("Running out of session IDs."), std::string::npos);
  EXPECT_EQ(s.context.suidCounter_i, std::numeric_limits<std::uint64_t>::max());
}

// Notes the order of the once-per-page calls: children before their parent,
// and the plots a refresh reaches.
class Noted : public Node {
public:
  // All nodes of a tree append to the same string, held by reference, so it shows the order across
  // nodes and must outlive them.
  Noted(SessionContext* context, const std::string& id, std::string& log, bool plot = false)
      : Node(context, id), log_i(log), plot_i(plot) {}
  void onChildrenConstructed() override { log_i += "built " + id_i + ";"; }
  // Returning true ends the walk at this node; false lets it go on to the children.
  bool refreshAsPlot() override {
    if (plot_i) log_i += "plot " + id_i + ";";
    return plot_i;
  }

private:
  std::string& log_i;
  bool plot_i;
};

TEST(ObjectTree, ConstructedCallsReachDescendantsFirstAndRefreshStopsAtPlots) {
  PageSession s;
  std::string log;
  auto root = std::make_shared<Noted>(&s.context, "r", log);
  auto column = root->addChild(std::make_shared<Noted>(&s.context, "col", log));
  column->addChild(std::make_shared<Noted>(&s.context, "a", log));
  auto plot = column->addChild(std::make_shared<Noted>(&s.context, "p", log, true));
  // A plot inside a plot: it would log itself if the walk went past p, so its absence below proves
  // the stop.
  plot->addChild(std::make_shared<Noted>(&s.context, "inner", log, true));
  root->addChild(std::make_shared<Noted>(&s.context, "q", log, true));

  root->callOnChildrenConstructed();
  EXPECT_EQ(log, "built a;built inner;built p;built col;built q;built r;");
  log.clear();
  root->refreshPlots();
  EXPECT_EQ(log, "plot p;plot q;") << "a plot's own children are not walked, nor the root";
}

// A page object binds its own parameters: each bind makes a fresh one of the
// object's context (the one held before is let go), takes the default where
// the path had no value, and calls the object's member on a change only in
// the bool and double forms.
class Binder : public HTMLObjectBase {
public:
  explicit Binder(SessionContext* context) : HTMLObjectBase("binder", "string", "parent", context) {}
  void changed(const std::string& path) { calls.push_back(path); }
  std::shared_ptr<LocalParameterInt> count;
  std::shared_ptr<LocalParameterString> name;
  std::shared_ptr<LocalParameterBool> flag;
  std::shared_ptr<LocalParameterDouble> scale;
  std::vector<std::string> calls;
};

TEST(ObjectTree, BindingsMakeFreshParametersOnTheirPaths) {
  PageSession s;
  auto object = std::make_shared<Binder>(&s.context);
  // Each bind returns the address of the very field it was given.
  EXPECT_EQ(&object->bindInt(object->count, "/local/count", 3), &object->count);
  EXPECT_EQ(&object->bindString(object->name, "/local/name", "first"), &object->name);
  EXPECT_EQ(&object->bindBool<Binder>(object->flag, "/local/flag", true, &Binder::changed), &object->flag);
  EXPECT_EQ(&object->bindDouble<Binder>(object->scale, "/local/scale", 2.5, &Binder::changed), &object->scale);
  EXPECT_EQ(s.paths.getInt("/local/count"), 3);
  EXPECT_EQ(s.paths.getString("/local/name"), "first");
  // A bool is held on its path as an integer, so true reads as 1.
  EXPECT_EQ(s.paths.getInt("/local/flag"), 1);
  EXPECT_EQ(s.paths.getDouble("/local/scale"), 2.5);
  s.update();
  object->calls.clear();

  // A weak pointer watches the old parameter without keeping it alive.
  const std::weak_ptr<LocalParameterInt> before = object->count;
  object->bindInt(object->count, "/local/count", 9);
  EXPECT_TRUE(before.expired()) << "the parameter held before is released";
  // The new default wins over the 3 that the first bind had put on the path.
  EXPECT_EQ(object->count->get(), 9);

  // The explicit type picks the integer overload; a plain 4 would convert equally well to double.
  s.paths.set("/local/count", std::int64_t(4));
  s.paths.set("/local/name", std::string("second"));
  s.paths.set("/local/flag", std::int64_t(0));
  s.paths.set("/local/scale", 7.0);
  s.update();
  EXPECT_EQ(object->count->get(), 4);
  EXPECT_EQ(object->name->get(), "second");
  EXPECT_FALSE(object->flag->get());
  EXPECT_EQ(object->scale->get(), 7.0);
  // The count and the name changed too, but were bound without a member to call.
  EXPECT_EQ(object->calls, (std::vector<std::string>{"/local/flag", "/local/scale"}));
}

}  // namespace
}  // namespace test
}  // namespace norvex
