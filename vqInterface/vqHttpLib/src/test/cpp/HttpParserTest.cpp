// The request parser, stock replies, MIME types, the multipart parser and the
// decoding of request targets, byte by byte as the server reads them.

#include "decode_uri.hpp"
#include "head_checks.hpp"
#include "http_message.hpp"
#include "multipart_parser.hpp"
#include "request_parser.hpp"

#include <boost/asio/buffer.hpp>

#include <gtest/gtest.h>

#include <string>

using namespace http::server;

namespace {

// A tribool compared with an indeterminate one gives indeterminate, not true, so the tables hold
// this plain enum, which EXPECT_EQ can compare.
enum class Outcome { complete, invalid, more };

// Hands over the whole text in one call and drops the iterator where parsing stopped, so bytes
// left unread after a complete request go unnoticed here. The request and the parser belong to the
// caller, who can look at both afterwards.
Outcome parse(const std::string& text, request& req, request_parser& parser) {
  boost::tribool result;
  std::tie(result, std::ignore) = parser.parse(req, text.begin(), text.end());
  // This test has to come first: an indeterminate tribool counts as false in a condition, so the
  // line below would report a cut-off request as invalid.
  if (boost::indeterminate(result)) return Outcome::more;
  return result ? Outcome::complete : Outcome::invalid;
}

// Joins the buffers in the order they are to be sent. They only point at memory they do not own,
// so the reply must live through the loop; appending by size keeps zero bytes.
std::string flatten(const reply& rep) {
  std::string out;
  for (const auto& buffer : rep.to_buffers()) {
    out.append(static_cast<const char*>(buffer.data()), buffer.size());
  }
  return out;
}

}  // namespace

TEST(RequestParserTest, RequestsAreReadAsTheGrammarSays) {
  struct Case {
    const char* name;
    std::string text;
    Outcome outcome;
  };
  // The cases with a body turn on the bytes still due: a length of 4 with "abc" leaves one to
  // come, hence `more`, while a length of 3 completes. The lower-case length comes with no body at
  // all, so `complete` shows that it was not taken as a length; otherwise five bytes would be
  // missing.
  const Case cases[] = {
      {"plain GET", "GET / HTTP/1.0\r\n\r\n", Outcome::complete},
      {"lower-case length sets no body", "POST /x HTTP/1.0\r\ncontent-length: 5\r\n\r\n", Outcome::complete},
      {"body read to its length", "POST /x HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc", Outcome::complete},
      {"body not yet complete", "POST /x HTTP/1.0\r\nContent-Length: 4\r\n\r\nabc", Outcome::more},
      {"colon without space", "GET / HTTP/1.0\r\nHost:x\r\n\r\n", Outcome::invalid},
      {"non-numeric length", "GET / HTTP/1.0\r\nContent-Length: 1x\r\n\r\n", Outcome::invalid},
      {"negative length", "GET / HTTP/1.0\r\nContent-Length: -1\r\n\r\n", Outcome::invalid},
      {"missing version", "GET /\r\n\r\n", Outcome::invalid},
      {"control byte in uri", std::string("GET /a\x01 HTTP/1.0\r\n\r\n"), Outcome::invalid},
      {"separator in method", "G(T / HTTP/1.0\r\n\r\n", Outcome::invalid},
      {"continuation before any header", "GET / HTTP/1.0\r\n x\r\n\r\n", Outcome::invalid},
      {"cut in the head", "GET / HTTP/1.0\r\nHost: a", Outcome::more},
  };
  for (const Case& c : cases) {
    // A new request and parser for each case, so that none starts from the state a cut-off or
    // refused one left behind.
    request req;
    request_parser parser;
    EXPECT_EQ(parse(c.text, req, parser), c.outcome) << c.name;
  }
}

TEST(RequestParserTest, FieldsHoldWhatWasSent) {
  request req;
  request_parser parser;
  ASSERT_EQ(parse("POST /a%20b?x=1 HTTP/10.20\r\nA:  two\r\nB: one\r\n \t folded\r\n"
                  "Content-Length: 4\r\n\r\nbodyTRAILING",
                  req, parser),
            Outcome::complete);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.uri, "/a%20b?x=1");
  // Version numbers may have several digits: "10.20" is read as 10 and 20, not cut after the first
  // digit.
  EXPECT_EQ(req.http_version_major, 10);
  EXPECT_EQ(req.http_version_minor, 20);
  // The folded line extends B and makes no header of its own, so A, B and Content-Length are
  // three.
  ASSERT_EQ(req.headers.size(), 3u);
  // Just one space after the colon is syntax; the second one sent stays in the value.
  EXPECT_EQ(req.headers[0].value, " two");
  // The line end and the blanks that open the continuation are dropped with nothing put in their
  // place, so "one" and "folded" meet without a space.
  EXPECT_EQ(req.headers[1].value, "onefolded");
  // The length of 4 ends the body, and "TRAILING" after it neither joins the content nor spoils
  // the result.
  EXPECT_EQ(req.content, "body");
}

TEST(RequestParserTest, HeadAndBodyAreBounded) {
  {
    request req;
    request_parser parser;
    // The address alone fills the bound, so the method before it and the version after it push the
    // head over.
    const std::string head = "GET /" + std::string(request_parser::max_head_size, 'a') + " HTTP/1.0\r\n\r\n";
    EXPECT_EQ(parse(head, req, parser), Outcome::invalid);
    EXPECT_EQ(parser.why(), request_parser::failure::head_too_large);
    EXPECT_LE(req.uri.size(), request_parser::max_head_size);
  }
  // Too large because of its cookies (which a page on another port of the
  // host may have set): told apart, so that the browser's user learns why,
  // but only when they make most of the whole head and it would fit without
  // them (the rest of the head is read on to tell).
  struct Case {
    const char* name;
    std::string head;
    request_parser::failure why;
  };
  // Builds `count` whole header lines, numbered so that they differ. With "Cookie" and a size of
  // 4100, the first ten lines take 4113 bytes each: 13 for name, number and line end, the rest for
  // the value.
  const auto lines = [](const char* name, int count, std::size_t size) {
    std::string text;
    for (int i = 0; i < count; ++i)
      text += std::string(name) + ": c" + std::to_string(i) + "=" + std::string(size, 'x') + "\r\n";
    return text;
  };
  // These are 38 bytes. The case cut in its name counts on them: its X-Other line has 14 bytes
  // besides its value, so it ends at 65530, and the six letters of "Cookie" reach 65536 just
  // before their colon.
  const std::string start = "GET / HTTP/1.1\r\nHost: 127.0.0.1:8006\r\n";
  // Both conditions count. Sixteen X-Other lines are 65830 bytes, over 65536 on their own, so
  // cookies are not blamed whether they come first or not. Fifteen are 61715 and fit, and the
  // forty cookie lines after them, about 164000 bytes, make most of the head, so cookies are
  // blamed. With seventeen, 69945 bytes, the head is too large even without its cookies.
  const Case cases[] = {
      {"cookies in one line, most of it", start + lines("Cookie", 1, 80000) + "Accept: */*\r\n",
       request_parser::failure::cookies_too_large},
      {"cookies a third, the rest too large without them",
       start + lines("Cookie", 1, 33000) + lines("X-Other", 16, 4100), request_parser::failure::head_too_large},
      {"cookies first, half of what the bound cuts, a third of the head",
       start + lines("Cookie", 8, 4100) + lines("X-Other", 16, 4100), request_parser::failure::head_too_large},
      {"other fields first, the cookies after the bound",
       start + lines("X-Other", 15, 4100) + lines("Cookie", 40, 4100), request_parser::failure::cookies_too_large},
      {"other fields first, too large without the cookies after them",
       start + lines("X-Other", 17, 4100) + lines("Cookie", 40, 4100), request_parser::failure::head_too_large},
      {"a cookie line cut by the bound in its name",
       start + lines("X-Other", 1, 65536 - start.size() - 20) + lines("Cookie", 20, 4000),
       request_parser::failure::cookies_too_large},
      {"a folded cookie line", start + "Cookie: a=1\r\n" + std::string(" ") + std::string(90000, 'y') + "\r\n",
       request_parser::failure::cookies_too_large},
  };
  for (const Case& c : cases) {
    request req;
    request_parser parser;
    // The empty line added here ends the head. Without it, a head over the bound but within the
    // skim's would still be undecided.
    EXPECT_EQ(parse(c.head + "\r\n", req, parser), Outcome::invalid) << c.name;
    EXPECT_EQ(parser.why(), c.why) << c.name;
  }
  {
    // The head's end never comes: it is read no further than the skim's
    // bound, and told by what was read.
    request req;
    request_parser parser;
    const std::string endless = start + lines("Cookie", 1, request_parser::max_skimmed_head + 10);
    EXPECT_EQ(parse(endless, req, parser), Outcome::invalid);
    EXPECT_EQ(parser.why(), request_parser::failure::cookies_too_large);
    // Apart from the 38 bytes of `start`, all that was read is cookie, so a slack of 100 is
    // enough.
    EXPECT_GT(parser.cookie_bytes(), request_parser::max_skimmed_head - 100);
    // The Host named after the bound is kept: whose refusal it gets.
    request cut;
    request_parser long_address;
    EXPECT_EQ(parse("GET /" + std::string(70000, 'a') + " HTTP/1.1\r\nAccept: */*\r\nhost: evil.example:80\r\n\r\n",
                    cut, long_address),
              Outcome::invalid);
    EXPECT_EQ(long_address.why(), request_parser::failure::head_too_large);
    // Sent as "host" and looked up as "Host". The assertion guards the next line, which
    // dereferences the pointer.
    ASSERT_NE(cut.find_header_nocase("Host"), nullptr);
    EXPECT_EQ(*cut.find_header_nocase("Host"), "evil.example:80");
    request more;
    request_parser waiting;
    EXPECT_EQ(parse(start + lines("Cookie", 1, 70000), more, waiting), Outcome::more) << "decided before the end";
  }
  // Cookie lines count in either spelling, unlike Content-Length, whose lower-case form sets no
  // body.
  for (const char* name : {"Cookie", "cookie"}) {
    request req;
    request_parser parser;
    std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1:8006\r\n";
    for (int i = 0; i < 20; ++i)
      head += std::string(name) + ": c" + std::to_string(i) + "=" + std::string(3900, 'x') + "\r\n";
    EXPECT_EQ(parse(head + "\r\n", req, parser), Outcome::invalid) << name;
    EXPECT_EQ(parser.why(), request_parser::failure::cookies_too_large) << name;
    EXPECT_GT(parser.cookie_bytes(), request_parser::max_head_size / 2) << name;
  }
  {
    request req;
    // The argument bounds the body. A length of 101 is refused on its announcement alone, before a
    // body byte has come.
    request_parser parser(100);
    EXPECT_EQ(parse("POST / HTTP/1.0\r\nContent-Length: 101\r\n\r\n", req, parser), Outcome::invalid);
    EXPECT_EQ(parser.why(), request_parser::failure::body_too_large);
  }
  {
    request req;
    request_parser parser;
    // This number is beyond 64 bits. It must be refused as too large and not wrap round to a small
    // length that would pass.
    EXPECT_EQ(parse("POST / HTTP/1.0\r\nContent-Length: 99999999999999999999999\r\n\r\n", req, parser),
              Outcome::invalid);
    EXPECT_EQ(parser.why(), request_parser::failure::body_too_large);
  }
}

// An upload's body is left to the server, which stores it as it comes: the
// parser stops after the head and claims none of it.
TEST(RequestParserTest, AnUploadsBodyIsLeftToTheCaller) {
  struct Case {
    const char* head;
    bool streamed;
  };
  // The method matches in either case, and the path is compared decoded and without its query: %75
  // is "u", so the second case is an upload too.
  const Case cases[] = {
      {"POST /upload?vqSessionId=1 HTTP/1.0\r\nContent-Length: 5\r\n\r\n", true},
      {"post /%75pload HTTP/1.0\r\nContent-Length: 5\r\n\r\n", true},
      {"POST /pollAJAX HTTP/1.0\r\nContent-Length: 5\r\n\r\n", false},
      {"GET /upload HTTP/1.0\r\nContent-Length: 5\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    request req;
    request_parser parser;
    // Set before parsing, because the choice falls when the head ends, within the same call.
    parser.stream_body_when(&head_checks::streams_body);
    const std::string text = std::string(c.head) + "abcde";
    boost::tribool result;
    std::string::const_iterator at;
    std::tie(result, at) = parser.parse(req, text.cbegin(), text.cend());
    if (c.streamed) {
      // A streamed request also ends indeterminate, so a caller must ask body_streamed() to tell
      // it from one that needs more input.
      EXPECT_TRUE(boost::indeterminate(result));
      EXPECT_TRUE(parser.body_streamed());
      EXPECT_EQ(parser.content_length(), 5u);
      // The iterator stands on the first body byte, so body bytes that arrived together with the
      // head can still be stored.
      EXPECT_EQ(std::string(at, text.cend()), "abcde");
      EXPECT_EQ(req.content, "");
    } else {
      EXPECT_TRUE(result == true);
      EXPECT_FALSE(parser.body_streamed());
      EXPECT_EQ(req.content, "abcde");
    }
  }
}

TEST(ReplyTest, StockReplyIsWrittenAsStatusHeadersAndBody) {
  const reply rep = reply::stock_reply(reply::not_found);
  const std::string body = "<html><head><title>Not Found</title></head><body><h1>404 Not Found</h1></body></html>";
  EXPECT_EQ(flatten(rep), "HTTP/1.0 404 Not Found\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nContent-Type: text/html\r\nX-Content-Type-Options: nosniff\r\n\r\n" + body);
  EXPECT_EQ(status_line(reply::switching_protocols), "HTTP/1.1 101 Switching Protocols\r\n");
  // A status without a line of its own falls back to the 500 line.
  EXPECT_EQ(status_line(static_cast<reply::status_type>(999)), "HTTP/1.0 500 Internal Server Error\r\n");
  EXPECT_EQ(status_line(reply::payload_too_large), "HTTP/1.0 413 Payload Too Large\r\n");
}

TEST(ReplyTest, MimeTypesMatchExactly) {
  EXPECT_EQ(mime_types::extension_to_type("html"), "text/html");
  // The lookup is case-sensitive, so "HTML" is unknown and gets the same fallback as an empty
  // extension.
  EXPECT_EQ(mime_types::extension_to_type("HTML"), "text/plain");
  EXPECT_EQ(mime_types::extension_to_type("svgz"), "image/svg+xml");
  EXPECT_EQ(mime_types::extension_to_type("gz"), "application/gzip");
  EXPECT_EQ(mime_types::extension_to_type("gzip"), "application/gzip");
  EXPECT_EQ(mime_types::extension_to_type("xml"), "application/xhtml+xml");
  EXPECT_EQ(mime_types::extension_to_type(""), "text/plain");
}

namespace {

struct MultipartResult {
  // Starts as `more`, so an empty body reads as unfinished.
  multipart_parser::result last = multipart_parser::more;
  std::vector<multipart_part> parts;
};

// Feeds the whole body; collects every completed part.
MultipartResult parse_multipart(const std::string& boundary, const std::string& body) {
  multipart_parser parser(boundary);
  MultipartResult out;
  multipart_part part;
  for (const char c : body) {
    out.last = parser.consume(part, c);
    if (out.last == multipart_parser::malformed) break;
    // `complete` can be returned when no new part was filled, as on the closing bytes; the check
    // for headers keeps an empty entry out of the list.
    if (out.last == multipart_parser::complete && !part.headers.empty()) {
      out.parts.push_back(part);
      // Emptied after storing, so that a later `complete` does not store the same part again.
      part = multipart_part();
    }
  }
  return out;
}

std::string content_of(const multipart_part& part) { return std::string(part.content.begin(), part.content.end()); }

}  // namespace

TEST(MultipartParserTest, PartsCarryExactlyTheirBytes) {
  const std::string b = "----X";
  struct Case {
    const char* name;
    std::string content;
  };
  // With this boundary a delimiter is "\r\n------X". Contents that begin like one test that bytes
  // held back during a match return once it fails: "a\r\n------Y" differs only in its last
  // character. The binary case gives its length because it starts with a zero byte.
  const Case cases[] = {
      {"plain", "hello"},
      {"empty", ""},
      {"line end and dash", "a\r\n-b"},
      {"almost a delimiter", "a\r\n------Y"},
      {"delimiter prefix then line end", "a\r\n--\r\nb"},
      {"delimiter prefix right before the delimiter", "x\r\n--"},
      {"binary", std::string("\x00\xff\r\r\n", 5)},
  };
  for (const Case& c : cases) {
    const std::string body = "--" + b +
                             "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n"
                             "Content-Type: text/plain\r\n\r\n" +
                             c.content + "\r\n--" + b + "--\r\n";
    const MultipartResult result = parse_multipart(b, body);
    ASSERT_EQ(result.last, multipart_parser::complete) << c.name;
    ASSERT_EQ(result.parts.size(), 1u) << c.name;
    EXPECT_EQ(content_of(result.parts[0]), c.content) << c.name;
    ASSERT_EQ(result.parts[0].headers.size(), 2u) << c.name;
    EXPECT_EQ(result.parts[0].headers[1].value, "text/plain") << c.name;
  }
}

TEST(MultipartParserTest, SeveralPartsAndMalformedBodies) {
  const std::string b = "--abc";
  const std::string two = "--" + b + "\r\nA: 1\r\n\r\none\r\n--" + b + "\r\nB: 2\r\n\r\ntwo\r\n--" + b + "--\r\n";
  const MultipartResult result = parse_multipart(b, two);
  ASSERT_EQ(result.parts.size(), 2u);
  EXPECT_EQ(content_of(result.parts[0]), "one");
  EXPECT_EQ(content_of(result.parts[1]), "two");

  // In turn: a wrong second character in the opening delimiter, a header colon without a space,
  // and a delimiter followed by neither a line end nor "--". A body that merely stops is `more`,
  // so the caller has to notice its end.
  EXPECT_EQ(parse_multipart(b, "-x" + b + "\r\n").last, multipart_parser::malformed);
  EXPECT_EQ(parse_multipart(b, "--" + b + "\r\nA:1\r\n").last, multipart_parser::malformed);
  EXPECT_EQ(parse_multipart(b, "--" + b + "\r\nA: 1\r\n\r\nx\r\n--" + b + "X").last, multipart_parser::malformed);
  EXPECT_EQ(parse_multipart(b, "--" + b + "\r\nA: 1\r\n\r\nunfinished").last, multipart_parser::more);
}

TEST(DecodeUriTest, EscapesAndFailures) {
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  };
  // An escape needs two characters after the percent sign, and the first must start a hex number.
  // "%4G" yields byte 4 from its first digit, and "%-1" is read as minus one, byte 0xff.
  const Case cases[] = {
      {"/a%2Fb", true, "/a/b"}, {"/%41", true, "/A"},   {"/%4G", true, std::string("/\x04", 2)},
      {"/%-1", true, "/\xff"},  {"/a+b", true, "/a b"}, {"/%", false, ""},
      {"/%G1", false, ""},      {"/%4", false, ""},     {"/plain", true, "/plain"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(decode_uri(c.in, out), c.ok) << c.in;
    // After a failure the output is left unchecked; callers should not rely on what it holds.
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
}
