// Element text that carries our own numeric character references: a valid
// reference stays markup, anything else a user could type stays text.

#include "Escape.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norvex {
namespace {

TEST(Escaping, TextKeepsOnlyValidCharacterReferences) {
  const struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"k&#956;V&#178;", "k&#956;V&#178;"},
      {"&#x3bc;&#X3BC;", "&#x3bc;&#X3BC;"},
      {"a & b", "a &amp; b"},
      {"&amp;&lt;", "&amp;amp;&amp;lt;"},
      {"&#;&#x;&#12", "&amp;#;&amp;#x;&amp;#12"},
      {"&#0;&#1;&#xD800;&#1114112;&#99999999999;", "&amp;#0;&amp;#1;&amp;#xD800;&amp;#1114112;&amp;#99999999999;"},
      {"</svg><script>", "&lt;/svg&gt;&lt;script&gt;"},
      {"'\");x(", "'\");x("},
      {"&#60;b&#62;", "&#60;b&#62;"},
      {"&&#9;", "&amp;&#9;"},
  };
  for (const Case& c : cases) EXPECT_EQ(escapeXmlTextKeepReferences(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace norvex
