// The SVG element writer: start tag, attributes, end of the start tag and end
// tag in their order for both shapes, nothing once the start tag is ended,
// and attribute values that cannot leave their attribute.

#include "SVGGroup.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace norvex {
namespace {

// Runs small builder functions against a string stream and compares the complete text they leave.
// A rectangle is finished by write(), whereas a group only ends its start tag there and writes its
// end tag in close() or in its destructor. The comparison therefore has to wait until the builder
// has returned and its local elements are gone.
struct Case {
  const char* what;
  std::function<void(std::ostream&)> build;
  const char* expected;
};

TEST(SVGElement, Shapes) {
  // The rectangle takes x1, y1, x2, y2 in any order: 31, 0, 0, 31 gives x 0 and width 31.
  const Case cases[] = {
      {"rectangle from opposite corners", [](std::ostream& o) { SVGRect(o, 31, 0, 0, 31).write(); },
       "<rect x=\"0\" y=\"0\" width=\"31\" height=\"31\" />\n"},
      {"zero width, fractions and exponent form", [](std::ostream& o) { SVGRect(o, 0.5, 2e6, 0.5, 0).write(); },
       "<rect x=\"0.5\" y=\"0\" width=\"0\" height=\"2e+06\" />\n"},
      {"group with a class and no content",
       [](std::ostream& o) {
         SVGGroup g(o);
         g.addAttribute("class", "mgrid");
         g.write();
       },
       "<g class=\"mgrid\">\n</g>\n"},
      {"group with id, translation and nested content",
       [](std::ostream& o) {
         SVGGroup g(o);
         g.addAttribute("id", "P1haticksx").addTranslate(0, -3);
         g.write();
         // Created after the group's start tag has ended and destroyed before the group, so it
         // lands between the two tags.
         SVGRect r(o, 1, 2, 3, 4);
         r.write();
       },
       "<g id=\"P1haticksx\" transform=\"translate(0,-3)\">\n<rect x=\"1\" y=\"2\" width=\"2\" height=\"2\" />\n</g>\n"},
      {"attributes after the end of the start tag write nothing",
       [](std::ostream& o) {
         SVGRect r(o, 0, 0, 1, 1);
         r.write();
         r.addAttribute("class", "late").addTranslate(1, 1);
         SVGGroup g(o);
         g.write();
         g.addAttribute("class", "late");
       },
       "<rect x=\"0\" y=\"0\" width=\"1\" height=\"1\" />\n<g>\n</g>\n"},
      {"closed early, the destructor adds nothing",
       [](std::ostream& o) {
         SVGGroup g(o);
         g.write();
         g.close();
         // An end tag repeated by the destructor would show up behind this word.
         o << "after";
       },
       "<g>\n</g>\nafter"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    c.build(out);
    EXPECT_EQ(out.str(), c.expected) << c.what;
  }
}

TEST(SVGElement, AttributeValuesStayText) {
  std::ostringstream out;
  {
    SVGGroup g(out);
    // The ampersand must be escaped once only, not again inside the entities made for the other
    // characters.
    g.addAttribute("id", "a\"b<c>&d'</svg>");
    g.write();
  }
  EXPECT_EQ(out.str(), "<g id=\"a&quot;b&lt;c&gt;&amp;d&apos;&lt;/svg&gt;\">\n</g>\n");
}

TEST(SVGElement, ExceptionBeforeTheEndOfTheStartTagLeavesAWellFormedElement) {
  std::ostringstream out;
  try {
    SVGGroup g(out);
    g.addAttribute("id", "x");
    // write() was never reached, so the destructor has to end the start tag as well as add the end
    // tag while the stack unwinds.
    throw std::runtime_error("lookup failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(out.str(), "<g id=\"x\">\n</g>\n");
}

}  // namespace
}  // namespace norvex
