/*
 * Answers three kinds of request for a logged-in session: taking in an uploaded file, handing out
 * data as a download and showing the session's API command log as a page. An upload runs from the
 * role check through the multipart parser into a temporary file, which the session then receives
 * with its field name, file name and type. Downloads and the log go the other way: the session
 * supplies the data or the log's file name, and the route builds the body and headers. The outcome
 * lands in the reply, while details of an upload reach the user through the session's dialog text.
 */
#include "file_routes.hpp"

#include "LogText.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"
#include "handler_support.hpp"
#include "multipart_parser.hpp"

#include <boost/algorithm/string/erase.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace http {
namespace server {

using detail::read_file;
using detail::standard_headers;

namespace {

const char kFormData[] = "multipart/form-data";

// The parameters of a Content-Disposition value: split at the semicolons
// outside quotes, since a quoted file name may hold one.
std::vector<std::string> disposition_parameters(const std::string& value) {
  // Starts with one empty piece so that back() is valid from the first character; an empty value
  // therefore gives one empty piece, not none.
  std::vector<std::string> pieces(1);
  bool quoted = false;
  for (const char c : value) {
    // The quote only flips the state and stays in the text. For form-data; name="f";
    // filename="a;b.txt" the pieces are three, the last being filename="a;b.txt" with its leading
    // space; the caller trims the space and strips the quotes.
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

// Makes log text fit for XML element content, where a bare < or & would make the page malformed.
// Working character by character keeps the ampersands it adds from being escaped again: a<b&c
// becomes a&lt;b&amp;c.
std::string xml_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// The bytes of a body, a block at a time, from memory or from its file;
// false when the file could not be read to its end.
bool for_each_block(const request& req, const std::function<bool(const char*, std::size_t)>& take) {
  if (req.body_file.path.empty()) return take(req.content.data(), req.content.size());
  std::ifstream in(req.body_file.path, std::ios::binary);
  std::vector<char> block(std::size_t{64} * 1024);
  std::uint64_t read = 0;
  // The last read usually comes up short and sets the stream's fail state, so gcount() is what
  // keeps that block from being lost. A file of 150000 bytes arrives as 65536, 65536 and 18928.
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    read += static_cast<std::uint64_t>(in.gcount());
    // A taker that wants no more bytes ends the loop early; that is not a read failure, so the
    // size check below is skipped.
    if (!take(block.data(), static_cast<std::size_t>(in.gcount()))) return true;
  }
  // The loop ends alike at the end of the file and on a read error; comparing with the recorded
  // size tells them apart, and also catches a file that could not be opened unless that size is 0.
  return read == req.body_file.size;
}

}  // namespace

// Returns false on every path, so the result is to be read from the reply and not from the return
// value.
bool file_routes::route_upload(const request& req, reply& rep, session_entry& entry, Role as) {
  if (!RoleRules::writesFiles(as)) {
    session_access::refuse(entry, RoleRules::fileRefusal(as), rep);
    return false;
  }
  // The body may be in memory or in a file, so both must be empty before the upload counts as
  // empty.
  if (req.content.empty() && req.body_file.size == 0) {
    VQLOG(error) << "Upload payload empty";
    session_access::set_dialog_text(entry, "Upload payload empty\n");
    rep = reply::stock_reply(reply::no_content);
    return false;
  }
  VQLOG(status) << "Upload received";
  std::stringstream messages;
  messages << "Upload received\n";
  entry.session->linkSVG("/?action=set&path=/local/msgdialog/title&format=string&data=File Upload");
  handle_upload(entry, req, messages);
  session_access::set_dialog_text(entry, messages.str());
  // Sent even when handle_upload turned the data down: its reasons are in the messages, which the
  // dialog text has just received.
  rep = reply::stock_reply(reply::accepted);
  return false;
}

// Reports each failure by writing to messages and returning early; the session's upload() is
// reached only after the part has been parsed completely and stored.
void file_routes::handle_upload(session_entry& entry, const request& req, std::ostream& messages) {
  const std::string* found = req.find_header_nocase("Content-Type");
  const std::string content_type = found != nullptr ? *found : std::string();
  VQLOG(status) << "Content-Type: " << norvex::escapeForLog(content_type);
  // Only the start is compared, since the boundary parameter follows the type. A missing header
  // was turned into an empty string above and is refused here too.
  if (content_type.empty() || !boost::algorithm::starts_with(content_type, kFormData)) {
    const std::string text = "Invalid Content-Type '" + content_type + "' used for upload (expected: " + kFormData +
                             ")";
    VQLOG(error) << norvex::escapeForLog(text);
    messages << "Error: " << text << "\n";
    return;
  }
  // The search begins right after the type: sizeof counts the closing null, so 20 - 1 = 19
  // characters are skipped.
  const std::size_t at = content_type.find("boundary=", sizeof(kFormData) - 1);
  if (at == std::string::npos) {
    const std::string text = "No boundary specified in Content-Type header '" + content_type + "'";
    VQLOG(error) << norvex::escapeForLog(text);
    messages << "Error: " << text << "\n";
    return;
  }
  // 9 is the length of "boundary=".
  const std::string boundary = content_type.substr(at + 9);
  if (boundary.empty() || !boost::algorithm::starts_with(boundary, "--")) {
    const std::string text = "Invalid boundary '" + boundary + "' in Content-Type header '" + content_type + "'";
    VQLOG(error) << norvex::escapeForLog(text);
    messages << "Error: " << text << "\n";
    return;
  }
  // The first part's bytes go to a file of their own as they are found, so
  // that an upload of any size costs a block of memory.
  const norvex::PrivateFolder folder("vqWebServer-part-");
  if (!folder.made()) {
    const std::string text = std::string("No folder for the upload could be made: ") + std::strerror(folder.error());
    VQLOG(error) << text;
    messages << "Error: " << text << "\n";
    return;
  }
  // The size stays 0 until the file is closed and the written count is known. Mode 0600 lets only
  // the server's own user read or write the file.
  norvex::UploadedFile stored{folder.file("part"), 0};
  norvex::NewFile part_file(stored.path, 0600);
  multipart_parser parser(boundary);
  multipart_part part;
  multipart_parser::result result = multipart_parser::more;
  const bool read = for_each_block(req, [&](const char* bytes, std::size_t size) {
    // Parser, part and result live outside the lambda, so a header or boundary split between two
    // blocks is still parsed as one. Bytes after the parser has finished or failed are not
    // consumed.
    for (std::size_t i = 0; i < size && result == multipart_parser::more; ++i) result = parser.consume(part, bytes[i]);
    part_file.write(part.content.data(), part.content.size());
    // Only the content is dropped once written; the part's headers must stay, as they are read
    // after the parsing.
    part.content.clear();
    return result == multipart_parser::more;
  });
  // Closed before the session gets the path, and the error is kept so that a failed write is
  // reported and not passed on as a shorter file.
  const int error = part_file.close();
  if (!read || error != 0) {
    const std::string text = !read ? std::string("The upload could not be read back.")
                                   : std::string("The upload could not be stored: ") + std::strerror(error);
    VQLOG(error) << text;
    messages << "Error: " << text << "\n";
    return;
  }
  stored.size = part_file.written();
  // This includes a result of more: the body ended before the part was finished.
  if (result != multipart_parser::complete) {
    VQLOG(error) << "Error parsing multipart data";
    messages << "Error parsing multipart data\n";
    return;
  }
  std::string field;
  std::string file_name;
  std::string part_type;
  for (const header& h : part.headers) {
    if (boost::algorithm::iequals(h.name, "Content-Disposition")) {
      for (std::string& piece : disposition_parameters(h.value)) {
        boost::algorithm::trim(piece);
        // A file's name may hold an equals sign: the key ends at the first.
        const std::size_t equals = piece.find('=');
        // Skips pieces without a key, such as the leading form-data.
        if (equals == std::string::npos) continue;
        const std::string key = piece.substr(0, equals);
        const std::string value = boost::algorithm::erase_all_copy(piece.substr(equals + 1), "\"");
        if (key == "name") field = value;
        if (key == "filename") file_name = value;
      }
    } else if (boost::algorithm::iequals(h.name, "Content-Type")) {
      part_type = h.value;
    }
  }
  // A part without a file name, such as a plain form field, is dropped without a message.
  if (field.empty() || file_name.empty()) return;
  registry_i.check_session_thread(entry);
  entry.session->upload(field, file_name, part_type, stored, messages);
}

bool file_routes::route_download(reply& rep, const std::string& path, session_entry& entry, bool logged) {
  std::stringstream body;
  std::string extension = "txt";
  std::string base_name = "measurement";
  // An empty string means success. The defaults above hold wherever download() leaves them alone,
  // giving measurement.txt.
  const std::string error = detail::command_error([&] {
    registry_i.check_session_thread(entry);
    entry.session->download(body, extension, base_name, path, logged);
  });
  if (!error.empty()) {
    VQLOG(warning) << "HTTP Server: " << norvex::escapeForLog(error);
    rep.status = reply::not_found;
    rep.content = error;
    // Drops headers set earlier, so that none describing a file go out with the error text.
    rep.headers.clear();
    return false;
  }
  rep.status = reply::ok;
  rep.content = body.str();
  if (boost::algorithm::starts_with(path, "/netlink")) {
    // No cross-origin header: a page of another site must not read a
    // session's data through the user's browser.
    standard_headers(rep, extension, "no-cache, no-store");
    return true;
  }
  // Makes the browser save the body under a name instead of showing it: base name run and
  // extension csv give run.csv.
  rep.headers = {{"Content-Length", std::to_string(rep.content.size())},
                 {"Content-Type", mime_types::extension_to_type(extension)},
                 {"Content-Type", "application/force-download"},
                 {"Content-Type", "application/download"},
                 {"Content-Disposition", "attachment;filename=" + base_name + "." + extension},
                 {"Content-Transfer-Encoding", "binary"},
                 {"Cache-Control", "must-revalidate, post-check=0, pre-check=0"},
                 {"Pragma", "public"},
                 {"Expires", "0"}};
  return true;
}

bool file_routes::route_log(reply& rep, session_entry& entry) {
  registry_i.check_session_thread(entry);
  // The session's own file, whatever other sessions of this or another
  // server on the folder are named.
  const std::string file = entry.session->apiLogFile();
  std::ifstream is;
  // An unopened stream still tests as good, so an empty name leads to the page saying the log is
  // empty; not found is the answer only when a named file fails to open.
  if (!file.empty()) is.open(file.c_str());
  if (!is) {
    rep = reply::stock_reply(reply::not_found);
    return false;
  }
  std::string numbers;
  std::string code;
  std::string line;
  std::size_t count = 0;
  while (std::getline(is, line)) {
    ++count;
    // Numbers and code grow in step, one div each per line, because they fill two separate table
    // cells and must line up row by row.
    numbers += "<div class=\"line-num\">" + std::to_string(count) + "</div>";
    code += "<div class=\"line-code\">" + xml_escape(line) + "</div>";
  }
  // Keeps both columns filled when no line was read.
  if (count == 0) {
    numbers = "<div class=\"line-num\">0</div>";
    code = "<div class=\"line-code\">API Commands Log is empty.</div>";
  }
  rep.status = reply::ok;
  rep.content =
      "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"
      "<!DOCTYPE html>"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\">"
      "<head>"
      "<meta http-equiv=\"Cache-Control\" content=\"no-store\"/><meta http-equiv=\"Pragma\" content=\"no-cache\"/>"
      "<meta http-equiv=\"Expires\" content=\"0\"/>"
      "<link rel=\"stylesheet\" href=\"css/vqHttpLog.css\" type=\"text/css\" />"
      "<link rel=\"icon\" href=\"icons/favicon.svg\" type=\"image/svg+xml\" />"
      "<link rel=\"apple-touch-icon\" href=\"icons/vq_57x57.png?$websrvrev$\" />"
      "<link rel=\"apple-touch-icon\" sizes=\"72x72\" href=\"icons/vq_72x72.png?$websrvrev$\" />"
      "<link rel=\"apple-touch-icon\" sizes=\"114x114\" href=\"icons/vq_114x114.png?$websrvrev$\" />"
      "<title>NORVEX API Log</title>"
      "</head><body><table><tbody id=\"logbody\"><tr>"
      "<td><pre id=\"lineNumbersCont\">" +
      numbers +
      "</pre></td>"
      "<td width=\"100%\"><pre id=\"codeCont\">" +
      code +
      "</pre></td>"
      "</tr></tbody></table>"
      "<script type=\"text/javascript\" src=\"lib/jquery/jquery.min.js\"></script>"
      "<script type=\"text/javascript\" src=\"js/vqscriptlog.js\"></script>"
      "</body></html>";
  standard_headers(rep, "xml", "no-cache, no-store");
  detail::add_page_headers(rep);
  return true;
}

}  // namespace server
}  // namespace http
