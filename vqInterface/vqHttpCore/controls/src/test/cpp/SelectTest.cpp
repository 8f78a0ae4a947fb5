// The select widget: static lists go into the page element, dynamic ones
// travel as JSON with the selection marked; setOptions keeps the bound path
// in line with the options offered.

#include "ControlsFixture.hpp"
#include "HTMLObjectSelect.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>

namespace norvex {
namespace test {
namespace {

using detail::HTMLObjectSelectOption;

// The tests here build a select control bound to one local path and check three outlets: the reply
// it writes, the page element it decorates and the value left at the path. The rule text given to
// makeSelect decides the kind of control, since option children make the list static and a
// multiple attribute allows several values. Dynamic lists are supplied through setOptions, with
// optionsOf turning short table rows into option objects. The table loops build a new control for
// each row, so nothing carries over from one row to the next.
const char* const kChoice = "/local/choice";

// The maker captures the rule by reference, so it may run only while the caller's string lives;
// for a temporary that is until the end of the calling statement.
Bound<HTMLObjectSelect> makeSelect(const std::string& rule) {
  return Bound<HTMLObjectSelect>(kChoice, [&](SessionContext* context) {
    return std::make_shared<HTMLObjectSelect>("sel", "double", "root", context, ruleOf(rule),
                                              std::vector<std::string>{kChoice});
  });
}

// Rows give selected before disabled, while the option's constructor takes disabled first;
// optionsOf swaps them. So {"c", false, true} is a disabled option that is not selected.
struct Opt {
  std::string value;
  bool selected;
  bool disabled;
};

SelectOptions optionsOf(const std::vector<Opt>& list) {
  SelectOptions options;
  for (const Opt& o : list) {
    // The label is the value with an L in front, "a" giving "La", so a mix-up of value and label
    // shows in the expected text.
    options.push_back(std::make_shared<HTMLObjectSelectOption>(o.value, "L" + o.value, o.disabled, o.selected));
  }
  return options;
}

TEST(Select, DynamicJson) {
  struct Case {
    const char* name;
    std::string value;
    std::string json;
  };
  // Both rows offer a, b, c and one value full of markup. Matching respects case: "B" does not
  // select "b" but is added as an option of its own. Markup characters are escaped as XML and the
  // quote gets a JSON backslash, and the disabled key appears only where it is true.
  const Case cases[] = {
      {"two values joined by a comma", "a,b",
       "{\"options\":[{\"a\":{\"label\":\"La\",\"selected\":1}},{\"b\":{\"label\":\"Lb\",\"selected\":1}},"
       "{\"c\":{\"label\":\"Lc\",\"selected\":0,\"disabled\":true}},"
       "{\"&lt;d&amp;\\\"\":{\"label\":\"L&lt;d&amp;\\\"\",\"selected\":0}}]}\n"},
      {"a value naming no option shows as itself, chosen", "B",
       "{\"options\":[{\"a\":{\"label\":\"La\",\"selected\":0}},{\"b\":{\"label\":\"Lb\",\"selected\":0}},"
       "{\"c\":{\"label\":\"Lc\",\"selected\":0,\"disabled\":true}},"
       "{\"&lt;d&amp;\\\"\":{\"label\":\"L&lt;d&amp;\\\"\",\"selected\":0}},"
       "{\"B\":{\"label\":\"B\",\"selected\":1}}]}\n"},
  };
  for (const Case& c : cases) {
    auto select = makeSelect("<rule multiple='multiple'/>");
    ASSERT_TRUE(select.object->dynamicOptions());
    SelectOptions options = optionsOf(
        {{"a", false, false}, {"b", false, false}, {"c", false, true}, {"<d&\"", false, false}});
    select.object->setOptions(options, true);
    select.set(kChoice, c.value);
    const std::string reply = select.write();
    EXPECT_EQ(dataOf(reply, "sel", "selectoptions"), c.json) << c.name;
    // A dynamic list marks its selection inside the options JSON, so no separate selection element
    // is expected.
    EXPECT_EQ(dataOf(reply, "sel", "selectselection"), "<none>") << c.name;
    EXPECT_EQ(dataOf(select.write(), "sel", "selectoptions"), "<none>") << c.name << ": once per change";
  }
  // A single choice shows a value no option names (a code the device
  // reports) as one more option, chosen, instead of the first one.
  const Case single[] = {
      {"a listed value", "b",
       "{\"options\":[{\"a\":{\"label\":\"La\",\"selected\":0}},{\"b\":{\"label\":\"Lb\",\"selected\":1}}]}\n"},
      {"an unlisted value", "7",
       "{\"options\":[{\"a\":{\"label\":\"La\",\"selected\":0}},{\"b\":{\"label\":\"Lb\",\"selected\":0}},"
       "{\"7\":{\"label\":\"7\",\"selected\":1}}]}\n"},
      {"no value", "",
       "{\"options\":[{\"a\":{\"label\":\"La\",\"selected\":0}},{\"b\":{\"label\":\"Lb\",\"selected\":0}}]}\n"},
  };
  for (const Case& c : single) {
    auto select = makeSelect("<rule/>");
    SelectOptions options = optionsOf({{"a", false, false}, {"b", false, false}});
    select.object->setOptions(options, true);
    select.set(kChoice, c.value);
    EXPECT_EQ(dataOf(select.write(), "sel", "selectoptions"), c.json) << c.name;
    // For "7" the JSON holds three entries while the control still holds two: the extra one exists
    // only in the output.
    EXPECT_EQ(select.object->options().size(), 2u) << c.name << ": the list itself keeps its options";
  }
  // A dynamic list puts nothing into the page and ignores its attributes.
  auto select = makeSelect("<rule/>");
  boost::property_tree::ptree element;
  element.add("option", "old");
  element.put("<xmlattr>.readonly", "");
  select.object->decorateElement(element);
  // The old option survives, and the readonly attribute put on the element above still gives "0"
  // in the reply; StaticList gets "1" from the same attribute.
  EXPECT_EQ(element.count("option"), 1u);
  EXPECT_FALSE(element.get_child_optional("<xmlattr>.disabled"));
  const std::string reply = select.write();
  EXPECT_EQ(dataOf(reply, "sel", "readonly"), "0");
  EXPECT_EQ(dataOf(reply, "sel", "attribute"), "{\"hidden\": \"\"}");
}

TEST(Select, StaticList) {
  struct Case {
    const char* name;
    std::string options;
    // Expected state of the whole control, not of an option: with a single option in the list the
    // element gets disabled="1", with two it gets no such attribute.
    bool disabled;
  };
  const Case cases[] = {
      {"two options", "<option value='1'>One</option><option value='2' disabled='true'>Two &amp; more</option>", false},
      {"one option is disabled", "<option value='1'>One</option>", true},
  };
  for (const Case& c : cases) {
    auto select = makeSelect("<rule>" + c.options + "</rule>");
    EXPECT_FALSE(select.object->dynamicOptions());
    boost::property_tree::ptree element;
    // The placeholder must be replaced, not added to: afterwards the count equals the rule's
    // options and the first text is "One".
    element.add("option", "placeholder");
    element.put("<xmlattr>.readonly", "");
    element.put("<xmlattr>.hidden", "x");
    select.object->decorateElement(element);
    EXPECT_EQ(element.count("option"), select.object->options().size()) << c.name;
    EXPECT_EQ(element.get<std::string>("option"), "One") << c.name;
    EXPECT_EQ(element.get<std::string>("option.<xmlattr>.value"), "1") << c.name;
    EXPECT_EQ(element.get("<xmlattr>.disabled", ""), c.disabled ? "1" : "") << c.name;
    // The second row offers only "1", yet "2" is still reported as the selection: a static list
    // passes the path's value on without checking it against its options.
    select.set(kChoice, "2");
    const std::string reply = select.write();
    EXPECT_EQ(dataOf(reply, "sel", "selectselection"), "2") << c.name;
    EXPECT_EQ(dataOf(reply, "sel", "readonly"), "1") << c.name;
    EXPECT_EQ(dataOf(reply, "sel", "attribute"), "{\"hidden\": \"hidden\"}") << c.name;
  }
  auto select = makeSelect("<rule><option value='1'>One</option><option value='2' disabled='true'>Two</option></rule>");
  boost::property_tree::ptree element;
  select.object->decorateElement(element);
  // find gives an iterator over the children in key order, where equal keys keep their insertion
  // order, so the next one is the second option.
  const auto second = std::next(element.find("option"));
  EXPECT_EQ(second->second.get<std::string>("<xmlattr>.disabled"), "true");
  EXPECT_EQ(select.object->findOption("2"), select.object->options()[1]);
  EXPECT_EQ(select.object->findOption("TWO"), nullptr);
}

TEST(Select, SetOptions) {
  struct Case {
    const char* name;
    bool multiple;
    std::string current;
    std::vector<Opt> options;
    bool keep;
    std::string after;
    bool reported;
  };
  // With keep set, the current value is filtered by the new options: "b,x,a" against a and b loses
  // x and stays in its own order, "b,a". A single choice that matches nothing falls back to "0",
  // even though no option is called that. Without keep, the values of the selected options are
  // joined, a and c giving "a,c". An empty list, or one without a selected option, leaves the path
  // alone.
  const Case cases[] = {
      {"a single choice no longer offered becomes 0", false, "x", {{"a", 0, 0}, {"b", 0, 0}}, true, "0", true},
      {"a multiple choice no longer offered stays", true, "x", {{"a", 0, 0}}, true, "x", false},
      {"values still offered are kept in their order", true, "b,x,a", {{"a", 0, 0}, {"b", 0, 0}}, true, "b,a", true},
      {"nothing changed, nothing set", true, "a,b", {{"b", 0, 0}, {"a", 0, 0}}, true, "a,b", false},
      {"already 0", false, "0", {{"a", 0, 0}}, true, "0", false},
      {"no options, nothing set", false, "x", {}, true, "x", false},
      {"the new options' own selection", true, "x", {{"a", 1, 0}, {"b", 0, 0}, {"c", 1, 0}}, false, "a,c", true},
      {"no option selected leaves the path", false, "x", {{"a", 0, 0}}, false, "x", false},
  };
  for (const Case& c : cases) {
    auto select = makeSelect(c.multiple ? "<rule multiple='1'/>" : "<rule/>");
    // The starting value is set before the recorder subscribes, so that the recorder counts only
    // what setOptions causes.
    select.set(kChoice, c.current);
    auto recorder = std::make_shared<Recorder>(&select.s.context);
    recorder->addPath(kChoice);
    recorder->activateSubscriptions();
    SelectOptions options = optionsOf(c.options);
    // setOptions exchanges the lists through its argument, so the old one has to be copied here to
    // compare with what the caller gets back.
    SelectOptions before = select.object->options();
    select.object->setOptions(options, c.keep);
    EXPECT_EQ(options, before) << c.name << ": the caller gets the old options";
    select.s.update();
    EXPECT_EQ(select.s.paths.getString(kChoice), c.after) << c.name;
    EXPECT_EQ(recorder->calls.size(), c.reported ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
