// Edit fields: what they send at their first write, after a change of a path
// or of their states, inside an element written in full; device values from
// the polled tree and local values from the path registry, as escaped text.

#include "HTMLObjectDiv.hpp"
#include "HTMLObjectEdit.hpp"
#include "PageFixture.hpp"

#include <boost/property_tree/ptree.hpp>

namespace norvex {
namespace test {
namespace {

// Writes edit fields into a response and compares the text they send. A field is added under a
// registered owner, then a registry value, a polled node or a UI state is changed, and the next
// write shows what went out. A write also clears what was pending, so the order of writes and
// changes matters: a second write with no change between gives an empty string. Fields on /local
// paths read the session's registry, while the device field reads the poll tree and is told of
// news through onPathChanged. The attribute table needs no write and looks at the element and the
// field's states directly.
struct EditSession {
  // Declared before owner, because owner's initializer takes the address of the session's context;
  // members are built in this order and destroyed in reverse.
  PageSession s;
  std::shared_ptr<impl::HTMLObjectDiv> owner = std::make_shared<impl::HTMLObjectDiv>("mainframe", "root", "",
                                                                                     &s.context);

  EditSession() { owner->registerId(); }

  template <typename Edit>
  std::shared_ptr<Edit> add(const std::string& id, const std::string& type, const std::vector<std::string>& paths) {
    // The owner's id is passed as the field's third argument, and the paths go in through addChild
    // rather than through the constructor.
    auto edit = std::make_shared<Edit>(id, type, owner->id(), &s.context);
    owner->addChild(edit, paths);
    return edit;
  }

  // Everything one write of the object sends, chunk after chunk.
  static std::string written(HTMLObjectBase& object, bool insideReplacedElement = false) {
    // A new builder for each call, so the text holds just this write and nothing from an earlier
    // one.
    ResponseBuilder builder(false);
    ResponseChunk& chunk = builder.createResponseChunk();
    // Must come before writeUpdate: on an acquired chunk the field sends its value and all its
    // states, not just the changed ones.
    if (insideReplacedElement) chunk.dataAcquire();
    object.writeUpdate(chunk, builder);
    std::string text;
    // Collected after the write and from the builder, not from the first chunk alone, so chunks
    // added during the write count too.
    for (const auto& c : builder.chunks()) text += c->str();
    return text;
  }
};

// Both states at their defaults, as the first write sends them. A field that is not hidden is sent
// as an empty "hidden" text, not left out. The id is fixed, so this fits fields named f1 only.
const char* const kShownStates =
    "<data childid=\"f1\" type=\"readonly\">0</data>\n"
    "<data childid=\"f1\" type=\"attribute\">{\"hidden\": \"\"}</data>\n";

TEST(EditWidget, LocalValuesFollowTheRegistry) {
  EditSession e;
  auto field = e.add<impl::HTMLObjectEditModule>("f1", "double", {"/local/f"});
  // Set without a call of update(): the first write sends the current value anyway. The later
  // change to 2.25 is followed by update() before it is written.
  e.s.paths.set("/local/f", 0.5);
  EXPECT_EQ(EditSession::written(*field),
            std::string("<data childid=\"f1\" type=\"double\" >0.5</data>\n") + kShownStates);
  EXPECT_EQ(EditSession::written(*field), "") << "nothing changed";

  e.s.paths.set("/local/f", 2.25);
  e.s.update();
  EXPECT_EQ(EditSession::written(*field), "<data childid=\"f1\" type=\"double\" >2.25</data>\n");

  // Setting the same state twice gives one line, and hidden was false already, so it adds none.
  field->setReadOnlyUI(true);
  field->setReadOnlyUI(true);
  field->setHiddenUI(false);
  EXPECT_EQ(EditSession::written(*field), "<data childid=\"f1\" type=\"readonly\">1</data>\n");
  EXPECT_EQ(EditSession::written(*field), "");

  // Written inside an element that is replaced as a whole: all of it again.
  field->markChanged();
  EXPECT_EQ(EditSession::written(*field, true),
            "<data childid=\"f1\" type=\"double\" >2.25</data>\n<data childid=\"f1\" type=\"readonly\">1</data>\n"
            "<data childid=\"f1\" type=\"attribute\">{\"hidden\": \"\"}</data>\n");
  // Here the chunk is not acquired; invalidate() alone is enough to bring the unchanged value out
  // again.
  field->invalidate();
  EXPECT_EQ(EditSession::written(*field).find("type=\"double\" >2.25<") != std::string::npos, true);
}

TEST(EditWidget, SeveralPathsAreNumberedAndTextIsEscaped) {
  EditSession e;
  // The quote in the id must become &quot; inside the attribute, while quotes in the value stay as
  // they are in element text.
  auto field = e.add<impl::HTMLObjectEditModule>("t\"x", "string", {"/local/a", "/local/b"});
  e.s.paths.set("/local/a", std::string("<b>&amp;"));
  e.s.paths.set("/local/b", std::string("\"q\""));
  const std::string text = EditSession::written(*field);
  // Cut before the readonly line, so only the two values are compared. The ampersand of the stored
  // &amp; is escaped once more and gives &amp;amp;. With two paths each line has an index; a
  // single path has none.
  EXPECT_EQ(text.substr(0, text.find("<data childid=\"t&quot;x\" type=\"readonly\"")),
            "<data childid=\"t&quot;x\" type=\"string\" index=\"0\" >&lt;b&gt;&amp;amp;</data>\n"
            "<data childid=\"t&quot;x\" type=\"string\" index=\"1\" >\"q\"</data>\n");

  // A path the registry does not know.
  auto lost = std::make_shared<impl::HTMLObjectEditModule>("lost", "double", "mainframe", &e.s.context);
  // addPaths takes the unknown path without complaint, as it stands outside failureOf; the error
  // comes at the write.
  lost->addPaths({"/local/none"});
  EXPECT_EQ(failureOf([&] { EditSession::written(*lost); }), "Path '/local/none' does not exist.");
}

TEST(EditWidget, DeviceValuesComeFromThePolledTree) {
  EditSession e;
  auto field = e.add<impl::HTMLObjectEdit>("f1", "double", {"/dev1/oscs/0/freq"});
  EXPECT_EQ(EditSession::written(*field), kShownStates) << "not polled yet: only the states";

  auto node = std::make_shared<vqData<CoreDouble>>(true);
  node->chunks().push_back(std::make_shared<vqDataChunk<CoreDouble>>());
  node->chunks().back()->samples.push_back(CoreDouble{10, 1.5});
  e.s.pollTree["/dev1/oscs/0/freq"] = node;
  // The node is in the tree before the field is told. The states went out with the first write, so
  // only the value follows.
  field->onPathChanged("/dev1/oscs/0/freq");
  EXPECT_EQ(EditSession::written(*field), "<data childid=\"f1\" type=\"double\" >1.5</data>\n");
}

TEST(EditWidget, ElementAttributes) {
  PageSession s;
  const struct Case {
    const char* type;
    const char* attribute;  // put on the element, with the value "false"
    const char* vqclass;
    long readOnly;
    bool hidden;
  } cases[] = {
      {"string", nullptr, "input_string", 0, false},
      {"double", "readonly", "", 1, false},
      {"int", "hidden", "", 0, true},
  };
  for (const Case& c : cases) {
    impl::HTMLObjectEdit field("f", c.type, "p", &s.context);
    boost::property_tree::ptree element;
    // The value "false" is put on purpose: the mere presence of readonly or hidden sets the state,
    // so the rows expect 1 and true.
    if (c.attribute != nullptr) element.put(std::string("<xmlattr>.") + c.attribute, "false");
    // Works in both directions: it reads the states from the element and puts data-vqclass on it,
    // which the string type alone gets in this table.
    field.readAttributes(element);
    EXPECT_EQ(element.get("<xmlattr>.data-vqclass", ""), c.vqclass) << c.type;
    EXPECT_EQ(field.readOnlyValue(), c.readOnly) << c.type;
    EXPECT_EQ(field.hiddenValue(), c.hidden) << c.type;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
