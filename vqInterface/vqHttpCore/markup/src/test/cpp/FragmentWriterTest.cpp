// Page fragments byte for byte: the data-element guards nested and side by
// side, the element writer, the HTML properties, and hostile texts that must
// stay text.

#include "Escape.hpp"
#include "HTMLProperty.hpp"
#include "HTMLTag.hpp"
#include "ResponseChunk.hpp"

#include <gtest/gtest.h>

#include <locale>
#include <string>

namespace norvex {
namespace test {
namespace {

// Joins the chunks in the order they were created, which is not necessarily the order in which
// their elements were closed.
std::string textOf(const ResponseBuilder& builder) {
  std::string all;
  for (const auto& chunk : builder.chunks()) all += chunk->str();
  return all;
}

TEST(DataGuards, NestedWritersMakeOneElementPerChunk) {
  ResponseBuilder builder(false);
  // This reference stays in use after a second chunk is added below, which works because each
  // chunk has its own heap object.
  ResponseChunk& chunk = builder.createResponseChunk();
  {
    HTMLData outer(chunk, "tab1", "replace", true);
    chunk << "<p>outer</p>";
    {
      // The counter is already 1 here, so this guard adds no tags of its own and "row2" is missing
      // from the expected text.
      HTMLData inner(chunk, "row2", "replace", true);
      chunk << "<p>inner</p>";
      // A separate element while one is open goes into a chunk of its own,
      // which follows in the reply.
      ResponseChunk& next = builder.createResponseChunk();
      HTMLData separate(next, "row2x", "attribute", false);
      next << "{}";
    }
  }
  // Checked after the scopes have ended: each acquire has been paired with a release.
  EXPECT_EQ(chunk.dataCounter(), 0);
  // The row2x element was finished before tab1 was closed, yet it comes second, because its chunk
  // was created second.
  EXPECT_EQ(textOf(builder),
            "<data childid=\"tab1\" type=\"replace\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
            "<p>outer</p><p>inner</p></html>\n</data>\n"
            "<data childid=\"row2x\" type=\"attribute\">{}</data>\n");
}

TEST(DataGuards, SvgGroupsNestWithAndWithoutTheOuterGroup) {
  const std::string svgStart =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n";
  // Only the inner writer's flag changes between the two rounds; the data element, the svg tag and
  // the group "pg" are the same in both.
  for (const bool nestedGroup : {true, false}) {
    ResponseChunk chunk;
    {
      SVGData plot(chunk, "p", "replace", false);
      // Second on the chunk, so it writes groups only. Being declared later it is destroyed first,
      // which closes "wg" before "pg".
      SVGData wave(chunk, "w", "replace", nestedGroup);
      chunk << "<path/>";
    }
    const std::string inner = nestedGroup
                                  ? "<g id=\"w\" transform=\"translate(0)\">\n<g id=\"wg\">\n<path/></g>\n</g>\n"
                                  : "<g id=\"wg\">\n<path/></g>\n";
    EXPECT_EQ(chunk.str(), "<data childid=\"pg\" type=\"replace\">\n" + svgStart + "<g id=\"pg\">\n" + inner +
                               "</g>\n</svg>\n</data>\n")
        << nestedGroup;
  }
  // An image guard adds no group, and with nothing streamed in between the svg element is empty.
  ResponseChunk image;
  { ImageData data(image, "fig1i"); }
  EXPECT_EQ(image.str(), "<data childid=\"fig1i\" type=\"image\">\n" + svgStart + "</svg>\n</data>\n");
}

TEST(DataGuards, BinaryChunksOnlyWithAWebSocket) {
  ResponseBuilder ajax(false);
  EXPECT_FALSE(ajax.binaryAllowed());
  // Only this builder is asked for a binary chunk; on the one built with false the call would trip
  // its assert.
  ResponseBuilder socket(true);
  ResponseChunk& block = socket.createResponseChunkBinary();
  writeBinaryBlockHead(block, "plot3c");
  block << "PNG";
  EXPECT_TRUE(block.binary());
  // The length is given because a plain C string would stop at the zero byte: 1 for the kind, 6
  // for "plot3c", 1 for the zero and 3 for "PNG" make 11.
  EXPECT_EQ(block.str(), std::string("\x01plot3c\0PNG", 11));
}

TEST(ElementWriter, WritesAttributesThenIdAndClasses) {
  std::ostringstream out;
  {
    // The inner scope matters: the end tag is written by the destructor, so the stream can be
    // compared only after the block.
    HTMLDiv div(out, "x");
    div.addClass("a").addClass("b").addClass("c");
    div.writeAttribute("title", "t").writeAttribute("data-n", boost::format("%d px") % 12);
    div.write();
    out << "content";
  }
  // The classes were added before the attributes but come last, since id and classes are held back
  // until write().
  EXPECT_EQ(out.str(), "<div title=\"t\" data-n=\"12 px\" id=\"x\" class=\"a b c\">content</div>\n");

  std::ostringstream bare;
  {
    HTMLTag li("li", bare);
    li.write();
  }
  // With no id and no classes set, neither attribute appears, not even empty.
  EXPECT_EQ(bare.str(), "<li></li>\n");

  std::ostringstream none;
  {
    HTMLUl ul(none, "list", false);
    ul.addClass("a").writeAttribute("x", "y");
    ul.write();
    // Goes straight to the stream, so an inactive writer drops its own tags but not the content
    // its owner writes.
    none << "kept";
  }
  EXPECT_EQ(none.str(), "kept");

  std::ostringstream data;
  {
    HTMLTag tag("data", data);
    // No separate write() call is needed, as this one also finishes the start tag.
    tag.writeDataStart("sel1", "selectoptions");
  }
  EXPECT_EQ(data.str(), "<data childid=\"sel1\" type=\"selectoptions\"></data>\n");

  std::ostringstream tooFew;
  HTMLTag span("span", tooFew);
  // The format wants two arguments and has one; the exception must reach the caller.
  EXPECT_THROW(span.writeAttribute("a", boost::format("%d %d") % 1), boost::io::too_few_args);
  // The tag can still be finished after the exception. What the stream holds is not compared, so
  // this test does not settle how much of the failed attribute was written.
  span.write();
}

TEST(HtmlProperties, WriteOncePerChange) {
  std::ostringstream out;
  HTMLProperty<long> readOnly("x", "readonly", 0);
  // A new property counts as changed, so this first call writes the 0 and the second one writes
  // nothing.
  readOnly.writeIfChanged(out);
  readOnly.writeIfChanged(out);
  // Setting the value it already has reports false and leaves nothing to write; -12 differs, so it
  // is written below.
  EXPECT_FALSE(readOnly.set(0));
  EXPECT_TRUE(readOnly.set(-12));
  readOnly.writeIfChanged(out);
  HTMLPropertyHide hide("x", "attribute", false);
  hide.writeIfChanged(out);
  hide.set(true);
  hide.writeIfChanged(out);
  // An empty value is still a value: the property is written with "" instead of being left out.
  HTMLPropertyAttribute style("row1", "attribute", "style", "");
  style.writeIfChanged(out);
  EXPECT_EQ(out.str(),
            "<data childid=\"x\" type=\"readonly\">0</data>\n"
            "<data childid=\"x\" type=\"readonly\">-12</data>\n"
            "<data childid=\"x\" type=\"attribute\">{\"hidden\": \"\"}</data>\n"
            "<data childid=\"x\" type=\"attribute\">{\"hidden\": \"hidden\"}</data>\n"
            "<data childid=\"row1\" type=\"attribute\">{\"style\": \"\"}</data>\n");
}

// A text inside a quoted script argument of an event attribute: nothing in
// it ends the string, the attribute or the element.
TEST(Escaping, ScriptArgumentsInAttributes) {
  // The case with a line break also ends in the three bytes of U+2028, a line separator, which is
  // expected as an escape too: 5 + 3 = 8 bytes. In the "bad" case 0xFF cannot occur in UTF-8 and
  // is replaced, while the valid pair after it stays.
  const struct Case {
    std::string in, script;
  } cases[] = {
      {"');x('", "\\u0027);x(\\u0027"},
      {"a\"b</svg>", "a\\u0022b\\u003c/svg\\u003e"},
      {"\\'&", "\\u005c\\u0027\\u0026"},
      {std::string("l1\nl2\xE2\x80\xA8", 8), "l1\\u000al2\\u2028"},
      {"bad\xFF\xC3\xA9", "bad\xEF\xBF\xBD\xC3\xA9"},
      {"/local/p1/zoominx", "/local/p1/zoominx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escapeScriptString(c.in), c.script) << c.in;
    // What is left is valid attribute text as it stands.
    EXPECT_EQ(escapeScriptAttribute(c.in), c.script) << c.in;
  }
}

// Texts a user can type reach the reply as text: no element, no attribute,
// no script, no broken JSON, and nothing XML 1.0 forbids.
TEST(Escaping, HostileTextsStayText) {
  const struct Case {
    std::string in, attribute, text, json;
  } cases[] = {
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;", "&lt;img src=x onerror=alert(1)&gt;",
       "\"<img src=x onerror=alert(1)>\""},
      {"a\"b'c", "a&quot;b&apos;c", "a\"b'c", "\"a\\\"b'c\""},
      {"x & y ]]>", "x &amp; y ]]&gt;", "x &amp; y ]]&gt;", "\"x & y ]]>\""},
      {std::string("t\x01\x1f\tz\n", 6), "t\xEF\xBF\xBD\xEF\xBF\xBD\tz\n", "t\xEF\xBF\xBD\xEF\xBF\xBD\tz\n",
       "\"t\\u0001\\u001f\\u0009z\\u000a\""},
      {"\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC", "\"\xC3\xA9\xE2\x82\xAC\""},
      {"bad\xC3(\xFF", "bad\xEF\xBF\xBD(\xEF\xBF\xBD", "bad\xEF\xBF\xBD(\xEF\xBF\xBD",
       "\"bad\xEF\xBF\xBD(\xEF\xBF\xBD\""},
      {"\\path", "\\path", "\\path", "\"\\\\path\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escapeXml(c.in), c.attribute) << c.in;
    EXPECT_EQ(escapeXmlText(c.in), c.text) << c.in;
    // The JSON form keeps < and & as they are, because escaping for XML is a separate, later step.
    EXPECT_EQ(jsonQuote(c.in), c.json) << c.in;
  }

  // Checks that the element writer applies the attribute escaping itself, to id, class and
  // attribute value alike.
  std::ostringstream out;
  {
    HTMLDiv div(out, "a\"><script>");
    div.addClass("c\" onclick=\"x").writeAttribute("title", "\"><b>");
    div.write();
  }
  EXPECT_EQ(out.str(),
            "<div title=\"&quot;&gt;&lt;b&gt;\" id=\"a&quot;&gt;&lt;script&gt;\" class=\"c&quot; onclick=&quot;x\">"
            "</div>\n");
  std::ostringstream property;
  HTMLPropertyAttribute link("d\"1", "attribute", "href", "\"}<x>");
  link.writeIfChanged(property);
  // Two layers in order: the quote in the value becomes \" for JSON, then the angle brackets
  // become entities for the element text. The owner id sits in an attribute, so its quote becomes
  // &quot; instead.
  EXPECT_EQ(property.str(), "<data childid=\"d&quot;1\" type=\"attribute\">{\"href\": \"\\\"}&lt;x&gt;\"}</data>\n");
}

}  // namespace
}  // namespace test
}  // namespace norvex
