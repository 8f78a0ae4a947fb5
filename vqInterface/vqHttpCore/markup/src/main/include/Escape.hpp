#pragma once
// Texts from users, devices and files go into replies as text, never as
// markup: every writer passes them through these. Markup that our own writers
// build is written as it is.

#include <string>

namespace norvex {

// An XML 1.0 attribute value: & < > " ' as entities; bytes that are no valid
// UTF-8 and characters XML forbids (controls but tab, LF, CR; U+FFFE,
// U+FFFF) become U+FFFD.
std::string escapeXml(const std::string& text);
void appendEscapedXml(std::string& out, const std::string& text);
// XML 1.0 element text: the same, but quotes stay as they are.
std::string escapeXmlText(const std::string& text);
// Element text that may carry the numeric character references our own
// writers build (a unit's "&#956;", "&#178;"): such a reference to a
// character XML allows stays, everything else is escaped as element text.
std::string escapeXmlTextKeepReferences(const std::string& text);
// What a reader sees of such a text: each of those references as the
// character it names (UTF-8), everything else as it is. For places that
// take plain text (a JSON string a page shows as text, a field's value),
// escaped once for that place by its writer.
std::string renderReferences(const std::string& text);

// A JSON string literal, quotes included: " \ and controls escaped, invalid
// UTF-8 replaced by U+FFFD. For a reply it is then written as XML text.
std::string jsonQuote(const std::string& text);

// The inside of a quoted script string ('...' or "..."): quotes, backslash,
// < > & and controls as escapes, invalid UTF-8 replaced by U+FFFD. Such a
// string inside an attribute (a call in onclick) is then escaped for the
// attribute as well: escapeScriptAttribute does both.
std::string escapeScriptString(const std::string& text);
std::string escapeScriptAttribute(const std::string& text);

}  // namespace norvex
