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

// Where a text goes as plain text (a JSON string a page shows, a field's
// value), the reader sees the characters those references name, once.
TEST(Escaping, TextRendersOnlyValidCharacterReferences) {
  const struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Power (V&#178;)", "Power (V\xC2\xB2)"},
      {"FFT(d&#920;/dt)&#178;/(2&#960;)&#178;", "FFT(d\xCE\x98/dt)\xC2\xB2/(2\xCF\x80)\xC2\xB2"},
      {"&#x3bc;&#X3BC;", "\xCE\xBC\xCE\xBC"},
      {"&#128512;", "\xF0\x9F\x98\x80"},
      {"&#8201;V", "\xE2\x80\x89V"},
      {"a & b &amp; &lt;", "a & b &amp; &lt;"},
      {"&#;&#x;&#12", "&#;&#x;&#12"},
      {"&#0;&#1;&#xD800;&#1114112;&#99999999999;", "&#0;&#1;&#xD800;&#1114112;&#99999999999;"},
      {"&#38;#178;", "&#178;"},
      {"&&#9;", "&\t"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(renderReferences(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace norvex
