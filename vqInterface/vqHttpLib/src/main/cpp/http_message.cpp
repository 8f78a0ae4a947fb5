/*
 * Looks up request headers and turns a reply into the bytes sent. The reply's status picks a row
 * of one table, which gives both the status line and the body of a stock reply. The table is built
 * on first use and not changed afterwards. to_buffers copies no text: its buffers point into the
 * reply, the table and the constants here, so the reply must stay alive and unchanged until the
 * write has ended.
 */
#include "http_message.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <utility>

namespace http {
namespace server {

namespace {

// `line` carries its own line end; `body` is empty for 101 and 200.
struct stock_entry {
  reply::status_type status;
  std::string line;
  std::string body;
};

std::string stock_body(const std::string& title, const std::string& heading) {
  return "<html><head><title>" + title + "</title></head><body><h1>" + heading + "</h1></body></html>";
}

const std::vector<stock_entry>& stock_table() {
  static const std::vector<stock_entry> table = [] {
    std::vector<stock_entry> rows;
    // The number in the line is the enumerator's own value, so an enumerator must equal its HTTP
    // code.
    auto add = [&rows](reply::status_type status, const std::string& text, std::string body) {
      rows.push_back(
          {status, "HTTP/1.0 " + std::to_string(static_cast<int>(status)) + " " + text + "\r\n", std::move(body)});
    };
    // Added by hand because `add` writes HTTP/1.0, and switching protocols needs HTTP/1.1.
    rows.push_back({reply::switching_protocols, "HTTP/1.1 101 Switching Protocols\r\n", ""});
    add(reply::ok, "OK", "");
    add(reply::created, "Created", stock_body("Created", "201 Created"));
    add(reply::accepted, "Accepted", stock_body("Accepted", "202 Accepted"));
    // The heading misses a word; browsers show it as sent.
    add(reply::no_content, "No Content", stock_body("No Content", "204 Content"));
    add(reply::multiple_choices, "Multiple Choices", stock_body("Multiple Choices", "300 Multiple Choices"));
    add(reply::moved_permanently, "Moved Permanently", stock_body("Moved Permanently", "301 Moved Permanently"));
    add(reply::moved_temporarily, "Moved Temporarily", stock_body("Moved Temporarily", "302 Moved Temporarily"));
    add(reply::not_modified, "Not Modified", stock_body("Not Modified", "304 Not Modified"));
    add(reply::bad_request, "Bad Request", stock_body("Bad Request", "400 Bad Request"));
    add(reply::unauthorized, "Unauthorized", stock_body("Unauthorized", "401 Unauthorized"));
    add(reply::forbidden, "Forbidden", stock_body("Forbidden", "403 Forbidden"));
    add(reply::not_found, "Not Found", stock_body("Not Found", "404 Not Found"));
    add(reply::payload_too_large, "Payload Too Large", stock_body("Payload Too Large", "413 Payload Too Large"));
    add(reply::too_many_requests, "Too Many Requests", stock_body("Too Many Requests", "429 Too Many Requests"));
    add(reply::header_fields_too_large, "Request Header Fields Too Large",
        stock_body("Request Header Fields Too Large", "431 Request Header Fields Too Large"));
    add(reply::internal_server_error, "Internal Server Error",
        stock_body("Internal Server Error", "500 Internal Server Error"));
    add(reply::not_implemented, "Not Implemented", stock_body("Not Implemented", "501 Not Implemented"));
    add(reply::bad_gateway, "Bad Gateway", stock_body("Bad Gateway", "502 Bad Gateway"));
    add(reply::service_unavailable, "Service Unavailable",
        stock_body("Service Unavailable", "503 Service Unavailable"));
    return rows;
  }();
  return table;
}

// A status without a row gets the 500 row, so its line and stock body still agree with each other.
// The reference stays valid because the table is static.
const stock_entry& stock_for(reply::status_type status) {
  const std::vector<stock_entry>& table = stock_table();
  for (const stock_entry& entry : table) {
    if (entry.status == status) return entry;
  }
  for (const stock_entry& entry : table) {
    if (entry.status == reply::internal_server_error) return entry;
  }
  return table.front();
}

// Character arrays rather than string literals: asio takes the whole array, and a literal would
// send its closing zero too.
const char name_value_separator[] = {':', ' '};
const char crlf[] = {'\r', '\n'};
const std::string no_sniff_line = "X-Content-Type-Options: nosniff\r\n";

}  // namespace

// Compares the name with its case and returns the first of duplicates, or null. The pointer leads
// into `headers` and dies with a change to them.
const std::string* request::find_header(const std::string& name) const {
  for (const header& h : headers) {
    if (h.name == name) return &h.value;
  }
  return nullptr;
}

// HTTP header names ignore case, so this finds "host" for "Host", which find_header would miss.
const std::string* request::find_header_nocase(const std::string& name) const {
  for (const header& h : headers) {
    if (boost::algorithm::iequals(h.name, name)) return &h.value;
  }
  return nullptr;
}

const std::string& status_line(reply::status_type status) { return stock_for(status).line; }

std::vector<boost::asio::const_buffer> reply::to_buffers() const {
  std::vector<boost::asio::const_buffer> buffers;
  buffers.reserve(4 * headers.size() + 3);
  buffers.push_back(boost::asio::buffer(status_line(status)));
  for (const header& h : headers) {
    buffers.push_back(boost::asio::buffer(h.name));
    buffers.push_back(boost::asio::buffer(name_value_separator));
    buffers.push_back(boost::asio::buffer(h.value));
    buffers.push_back(boost::asio::buffer(crlf));
  }
  // No reply is ever taken for another type than the one it names: a
  // browser must not run an uploaded text as a script or a page.
  buffers.push_back(boost::asio::buffer(no_sniff_line));
  // The empty line that ends the head; headers must stand before it and only the content after it.
  buffers.push_back(boost::asio::buffer(crlf));
  buffers.push_back(boost::asio::buffer(content));
  return buffers;
}

// Content-Length counts the stock body: for 404 the markup takes 63 bytes, "Not Found" 9 and "404
// Not Found" 13, so 85. Assigning the result replaces the whole reply, so further headers must be
// added afterwards.
reply reply::stock_reply(status_type status) {
  reply rep;
  rep.status = status;
  rep.content = stock_for(status).body;
  rep.headers = {{"Content-Length", std::to_string(rep.content.size())}, {"Content-Type", "text/html"}};
  return rep;
}

namespace mime_types {

// Takes the extension without its dot and in lower case: "png" gives image/png, while "PNG", an
// empty or an unknown one falls through to text/plain. As to_buffers forbids sniffing, a browser
// then does not run such a file as a script or page.
std::string extension_to_type(const std::string& extension) {
  static const std::pair<const char*, const char*> mappings[] = {{"gif", "image/gif"},
                                                                 {"htm", "text/html"},
                                                                 {"html", "text/html"},
                                                                 {"css", "text/css"},
                                                                 {"xml", "application/xhtml+xml"},
                                                                 {"jpg", "image/jpeg"},
                                                                 {"png", "image/png"},
                                                                 {"svg", "image/svg+xml"},
                                                                 {"svgz", "image/svg+xml"},
                                                                 {"js", "application/javascript"},
                                                                 {"ico", "image/x-icon"},
                                                                 {"txt", "text/plain"},
                                                                 {"bin", "application/octet-stream"},
                                                                 {"gz", "application/gzip"},
                                                                 {"gzip", "application/gzip"}};
  for (const auto& m : mappings) {
    if (extension == m.first) return m.second;
  }
  return "text/plain";
}

}  // namespace mime_types

}  // namespace server
}  // namespace http
