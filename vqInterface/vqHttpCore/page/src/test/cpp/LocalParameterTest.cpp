// Local parameters and subscribers on local paths: change tests, callbacks
// and their owners, binding, attaching and detaching, published UI states,
// and the helpers that bind parameters for an owner.

#include "LogRecorder.hpp"
#include "PageFixture.hpp"
#include "VQAPIException.hpp"

#include <cmath>
#include <limits>

namespace norvex {
namespace test {
namespace {

// Exercises local parameters and their subscribers against the path registry of a page session
// that each test creates for itself. Writes to a path go into the registry at once, but a
// parameter sees them, and callbacks run, only during the session's update. Tests therefore
// alternate writes and updates and then inspect the parameter's own value, the registry and what
// the recorder noted. Subscribers attach to a shared handler per path, so the handler's lifetime,
// first value and UI state outlast a single binding.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Pins the meaning of "changed" for doubles. Near 1.0 a step of 1e-13 is ignored and 1e-11 counts,
// yet 0.0 against 1e-300 counts too, so a fixed absolute tolerance would fail. Infinity minus
// infinity is NaN, and NaN differs from itself, so those rows cannot be decided by a plain
// difference or comparison.
TEST(LocalParameter, DoubleSetIfChangedTable) {
  PageSession s;
  const struct Case {
    double old, next;
    bool changes;
  } cases[] = {
      {1.0, 1.0 + 1e-13, false}, {1.0, 1.0 + 1e-11, true}, {kInf, kInf, false}, {kInf, -kInf, true},
      {kNaN, kNaN, false},       {kNaN, 0.0, true},        {0.0, 1e-300, true}, {1e-300, 0.0, true},
      {0.0, -0.0, false},        {1.0, kNaN, true},        {-1.0, 1.0, true},
  };
  for (const Case& c : cases) {
    auto p = std::make_shared<LocalParameterDouble>(&s.context, c.old);
    // The empty callback attaches the parameter to the path with nobody to notify.
    p->subscribe(p, "/local/x", LocalCallback());
    EXPECT_EQ(p->setIfChanged(c.next), c.changes) << c.old << " -> " << c.next;
    // A local path keeps its first value, so a handler left over would carry this row's number
    // into the next row.
    s.paths.removeHandler("/local/x");
  }
}

TEST(LocalParameter, CallbacksFollowTheirPathOncePerUpdate) {
  PageSession s;
  auto owner = std::make_shared<Recorder>(&s.context);
  auto value = std::make_shared<LocalParameterInt>(&s.context, 3);
  owner->subscribe(value, "/local/a", &Recorder::changed);
  s.update();
  EXPECT_EQ(owner->callbacks, std::vector<std::string>{"/local/a"}) << "a new local path reports once";
  s.update();
  EXPECT_EQ(owner->callbacks.size(), 1u);

  // Set twice between two polls: one call, with the last value.
  s.paths.set("/local/a", std::int64_t(7));
  s.paths.set("/local/a", std::int64_t(8));
  // The parameter still holds its own 3 while the registry already holds 8; the update below
  // copies it over.
  EXPECT_EQ(value->get(), 3) << "get never consults the registry";
  s.update();
  EXPECT_EQ(owner->callbacks.size(), 2u);
  EXPECT_EQ(value->get(), 8);

  // A second subscribe replaces the callback and keeps one entry; an empty
  // callback removes it.
  owner->subscribe(value, "/local/a", &Recorder::changed);
  EXPECT_EQ(value->paths().size(), 1u);
  EXPECT_EQ(s.paths.findHandler("/local/a")->subscribers().size(), 1u);
  s.update();
  EXPECT_EQ(owner->callbacks.size(), 3u) << "the re-subscribe's init marks the path";
  // Only the callback goes: the parameter stays attached, which is why it still arrives at 10
  // below while the count stays at 3.
  value->subscribe(value, "/local/a", LocalCallback());
  s.paths.set("/local/a", std::int64_t(10));
  s.update();
  EXPECT_EQ(owner->callbacks.size(), 3u);
  EXPECT_EQ(value->get(), 10);
}

TEST(LocalParameter, SuppressedUntilTheProgramWritesIt) {
  PageSession s;
  auto owner = std::make_shared<Recorder>(&s.context);
  // The last argument starts the parameter suppressed: it follows its path, but changes are not
  // reported to the owner.
  auto value = std::make_shared<LocalParameterBool>(&s.context, false, true);
  owner->subscribe(value, "/local/flag", &Recorder::changed);
  s.paths.set("/local/flag", std::int64_t(1));
  s.update();
  EXPECT_TRUE(value->get());
  EXPECT_TRUE(owner->callbacks.empty());
  EXPECT_FALSE(value->setIfChanged(true)) << "equal, yet the suppression ends";
  s.paths.set("/local/flag", std::int64_t(0));
  s.update();
  // Just the write of 0 is reported; the earlier change to 1 is dropped, not delivered late.
  EXPECT_EQ(owner->callbacks.size(), 1u);
}

TEST(LocalParameter, OwnerGoneAndTwoPaths) {
  PageSession s;
  auto owner = std::make_shared<Recorder>(&s.context);
  auto value = std::make_shared<LocalParameterString>(&s.context, "v");
  owner->subscribe(value, "/local/p1", &Recorder::changed);
  owner->subscribe(value, "/local/p2", &Recorder::changed);
  s.update();
  EXPECT_EQ(owner->callbacks, (std::vector<std::string>{"/local/p1", "/local/p2"}));
  // The test gives up its owner while the callback is still registered, so the next update has to
  // cope with that and still refresh the value.
  owner.reset();
  s.paths.set("/local/p2", std::string("w"));
  s.update();
  EXPECT_EQ(value->get(), "w") << "still follows its path";

  // The first path has no handler: the exception leaves the second unwritten.
  auto other = std::make_shared<LocalParameterString>(&s.context, "x");
  other->addPath("/local/none");
  other->addPath("/local/p2");
  // The parameter stores its new value before it writes its paths in the order they were added, so
  // after the throw it holds "y" while the second path keeps "w".
  EXPECT_NE(failureOf([&] { other->set("y"); }).find("Path '/local/none' does not exist."), std::string::npos);
  EXPECT_EQ(other->get(), "y");
  EXPECT_EQ(s.paths.getString("/local/p2"), "w");
}

TEST(LocalParameter, CallbacksThatWriteOtherPaths) {
  PageSession s;
  auto owner = std::make_shared<Recorder>(&s.context);
  auto a = std::make_shared<LocalParameterInt>(&s.context, 0);
  auto b = std::make_shared<LocalParameterInt>(&s.context, 0);
  auto z = std::make_shared<LocalParameterInt>(&s.context, 0);
  s.update();
  LocalCallback writeOthers;
  writeOthers.owner = owner;
  writeOthers.function = [&](const std::string& path) {
    owner->callbacks.push_back(path);
    if (path == "/local/b") {
      // If a callback's write to its own path were reported again, this would count up on each
      // report; the final value of 1 shows a single run.
      b->set(b->get() + 1);  // its own path: not reported again
      z->set(5);             // later in path order: this update
      a->set(6);             // earlier: next update
    }
  };
  owner->subscribe(a, "/local/a", writeOthers);
  owner->subscribe(b, "/local/b", writeOthers);
  owner->subscribe(z, "/local/z", writeOthers);
  s.update();
  // The path z was already due for its first report, and the write from b's callback adds no
  // second one.
  EXPECT_EQ(owner->callbacks, (std::vector<std::string>{"/local/a", "/local/b", "/local/z"}));
  owner->callbacks.clear();
  s.update();
  EXPECT_EQ(owner->callbacks, (std::vector<std::string>{"/local/a"}));
  EXPECT_EQ(a->get(), 6);
  EXPECT_EQ(b->get(), 1);
}

TEST(Subscriber, HiddenAndReadOnlyStatesReachLaterSubscribers) {
  LogRecorder log;
  PageSession s;
  auto widget = std::make_shared<Recorder>(&s.context);
  widget->addPath("/local/w");
  widget->activateSubscriptions();
  EXPECT_EQ(widget->hooks, (std::vector<std::string>{"writable", "shown"}));
  auto state = std::make_shared<LocalParameterString>(&s.context, "");
  state->addPath("/local/missing");
  state->subscribe(state, "/local/w", LocalCallback());
  // Leaves the parameter with a path that has no handler. Publishing a UI state logs a warning for
  // it and still reaches the other path, whereas setting a value throws.
  s.paths.removeHandler("/local/missing");
  widget->hooks.clear();
  state->setHiddenUI(true);
  EXPECT_EQ(widget->hooks, std::vector<std::string>{"hidden"});
  EXPECT_EQ(log.startingWith(logging::warning, "Path '"),
            std::vector<std::string>{"Path '/local/missing' for hiddenUI not found."});
  // The parameter's own hooks, as the registry calls them, stay empty: only
  // the publishing operations of the same name tell the subscribers.
  static_cast<SubscriberBase&>(*state).setHiddenUI(false);
  static_cast<SubscriberBase&>(*state).setReadOnlyUI(true);
  EXPECT_EQ(widget->hooks, std::vector<std::string>{"hidden"});
  EXPECT_TRUE(s.paths.findHandler("/local/w")->hiddenUI());

  auto late = std::make_shared<Recorder>(&s.context);
  late->onChange = nullptr;
  late->addPath("/local/w");
  late->activateSubscriptions();
  // The handler remembers the state published before this subscriber existed and passes it on at
  // attachment, read-only state first.
  EXPECT_EQ(late->hooks, (std::vector<std::string>{"writable", "hidden"}));
  late->activateSubscriptions();
  // The three are the widget, the publishing parameter and the late recorder.
  EXPECT_EQ(s.paths.findHandler("/local/w")->subscribers().size(), 3u) << "attaching twice has no effect";
}

TEST(Subscriber, DetachingTheLastSubscriberErasesTheHandler) {
  PageSession s;
  auto value = std::make_shared<LocalParameterDouble>(&s.context, 1.5);
  value->subscribe(value, "/local/d", LocalCallback());
  // This was the sole subscriber, so the handler goes with it. The parameter keeps its list of
  // paths, which lets a later activation create the handler again.
  value->deactivateSubscriptions();
  EXPECT_FALSE(s.paths.findHandler("/local/d"));
  EXPECT_NE(failureOf([&] { value->set(2); }).find("does not exist"), std::string::npos);
  value->activateSubscriptions();
  EXPECT_TRUE(s.paths.findHandler("/local/d"));
  EXPECT_EQ(value->paths(), std::vector<std::string>{"/local/d"});

  // An object on the stack has no shared_ptr owning it, so attaching cannot obtain a shared
  // reference to it and throws.
  Recorder detached(&s.context);
  detached.addPath("/local/d");
  EXPECT_THROW(detached.activateSubscriptions(), std::bad_weak_ptr) << "needs a shared owner";
}

TEST(BindHelpers, BindBoolAndBindInto) {
  PageSession s;
  std::shared_ptr<LocalParameterBool> holder;
  bindBool(&s.context, holder, "/local/unitchange", false);
  // Holding the first parameter keeps its address from being reused, so the pointer comparison
  // below proves that a new object was made.
  auto first = holder;
  EXPECT_EQ(s.paths.getInt("/local/unitchange"), 0);
  bindBool(&s.context, holder, "/local/unitchange", true);
  EXPECT_NE(holder, first);
  EXPECT_EQ(s.paths.getInt("/local/unitchange"), 0) << "a local path keeps its first value";
  s.paths.set("/local/unitchange", std::int64_t(1));
  s.update();
  // The replacement was bound with true but the path held 0; it now follows the path's 1.
  EXPECT_TRUE(holder->get());

  auto owner = std::make_shared<Recorder>(&s.context);
  std::vector<std::shared_ptr<LocalParameterDouble>> doubles;
  std::vector<std::shared_ptr<LocalParameterInt>> ints;
  bindInto(&s.context, *owner, doubles, "/local/scale", &Recorder::changed, 5);
  bindInto(&s.context, *owner, ints, "/local/index", &Recorder::changed, -1);
  EXPECT_EQ(doubles.back()->get(), 5.0);
  EXPECT_EQ(ints.back()->get(), std::int64_t(-1));
  s.update();
  // Reports come in path order, not binding order: scale was bound first, yet index is reported
  // before it.
  EXPECT_EQ(owner->callbacks, (std::vector<std::string>{"/local/index", "/local/scale"}));
  // Reading an unknown path throws instead of returning a default.
  EXPECT_NE(failureOf([&] { s.paths.getInt("/local/unknown"); }).find("Path '/local/unknown' does not exist."),
            std::string::npos);
}

}  // namespace
}  // namespace test
}  // namespace norvex
