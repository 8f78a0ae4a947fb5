// Routes that carry files: upload, download, the API command log page and
// the online help.

#include "request_handler.hpp"

#include "CmdParser.hpp"
#include "LogText.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"
#include "handler_support.hpp"
#include "multipart_parser.hpp"

#include <boost/algorithm/string/erase.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cctype>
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
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    read += static_cast<std::uint64_t>(in.gcount());
    if (!take(block.data(), static_cast<std::size_t>(in.gcount()))) return true;
  }
  return read == req.body_file.size;
}

std::string quoted_path(const std::string& path) {
  std::string text = "\"";
  for (const char c : path) {
    if (c == '"' || c == '&') text += '&';
    text += c;
  }
  return text + "\"";
}

}  // namespace

void request_handler::set_dialog_text(session_entry& entry, const std::string& text) {
  entry.session->linkSVG("/?action=set&path=/local/msgdialog/text&format=string&data=" +
                         norvex::CmdParser::encodeValue(text));
}

bool request_handler::streams_body(const request& req) {
  std::string path;
  return boost::algorithm::iequals(req.method, "POST") && decode_uri(req.uri, path) &&
         boost::algorithm::starts_with(path, "/upload");
}

bool request_handler::route_upload(const request& req, reply& rep, session_entry& entry, acting as) {
  if (as != acting::full) {
    set_dialog_text(entry, access_gate::view_refusal());
    error_reply(rep, reply::forbidden, access_gate::view_refusal());
    return false;
  }
  if (req.content.empty() && req.body_file.size == 0) {
    VQLOG(error) << "Upload payload empty";
    set_dialog_text(entry, "Upload payload empty\n");
    rep = reply::stock_reply(reply::no_content);
    return false;
  }
  VQLOG(status) << "Upload received";
  std::stringstream messages;
  messages << "Upload received\n";
  entry.session->linkSVG("/?action=set&path=/local/msgdialog/title&format=string&data=File Upload");
  handle_upload(entry, req, messages);
  set_dialog_text(entry, messages.str());
  rep = reply::stock_reply(reply::accepted);
  return false;
}

void request_handler::handle_upload(session_entry& entry, const request& req, std::ostream& messages) {
  const std::string* found = req.find_header_nocase("Content-Type");
  const std::string content_type = found != nullptr ? *found : std::string();
  VQLOG(status) << "Content-Type: " << norvex::escapeForLog(content_type);
  if (content_type.empty() || !boost::algorithm::starts_with(content_type, kFormData)) {
    const std::string text = "Invalid Content-Type '" + content_type + "' used for upload (expected: " + kFormData +
                             ")";
    VQLOG(error) << norvex::escapeForLog(text);
    messages << "Error: " << text << "\n";
    return;
  }
  const std::size_t at = content_type.find("boundary=", sizeof(kFormData) - 1);
  if (at == std::string::npos) {
    const std::string text = "No boundary specified in Content-Type header '" + content_type + "'";
    VQLOG(error) << norvex::escapeForLog(text);
    messages << "Error: " << text << "\n";
    return;
  }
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
  norvex::UploadedFile stored{folder.file("part"), 0};
  norvex::NewFile part_file(stored.path, 0600);
  multipart_parser parser(boundary);
  multipart_part part;
  multipart_parser::result result = multipart_parser::more;
  const bool read = for_each_block(req, [&](const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size && result == multipart_parser::more; ++i) result = parser.consume(part, bytes[i]);
    part_file.write(part.content.data(), part.content.size());
    part.content.clear();
    return result == multipart_parser::more;
  });
  const int error = part_file.close();
  if (!read || error != 0) {
    const std::string text = !read ? std::string("The upload could not be read back.")
                                   : std::string("The upload could not be stored: ") + std::strerror(error);
    VQLOG(error) << text;
    messages << "Error: " << text << "\n";
    return;
  }
  stored.size = part_file.written();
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
      std::vector<std::string> pieces;
      boost::algorithm::split(pieces, h.value, [](char c) { return c == ';'; });
      for (std::string& piece : pieces) {
        boost::algorithm::trim(piece);
        std::vector<std::string> key_value;
        boost::algorithm::split(key_value, piece, [](char c) { return c == '='; });
        if (key_value.size() != 2) continue;
        if (key_value[0] == "name") field = boost::algorithm::erase_all_copy(key_value[1], "\"");
        if (key_value[0] == "filename") file_name = boost::algorithm::erase_all_copy(key_value[1], "\"");
      }
    } else if (boost::algorithm::iequals(h.name, "Content-Type")) {
      part_type = h.value;
    }
  }
  if (field.empty() || file_name.empty()) return;
  registry_i.check_session_thread(entry);
  entry.session->upload(field, file_name, part_type, stored, messages);
}

bool request_handler::route_download(reply& rep, const std::string& path, session_entry& entry, bool logged) {
  std::stringstream body;
  std::string extension = "txt";
  std::string base_name = "measurement";
  const std::string error = detail::command_error([&] {
    registry_i.check_session_thread(entry);
    entry.session->download(body, extension, base_name, path, logged);
  });
  if (!error.empty()) {
    VQLOG(warning) << "HTTP Server: " << norvex::escapeForLog(error);
    rep.status = reply::not_found;
    rep.content = error;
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

bool request_handler::route_log(reply& rep, session_entry& entry) {
  registry_i.check_session_thread(entry);
  const std::string file = properties_i.dataFolder + "/Log/APIcommands_log_" + entry.number + ".txt";
  std::ifstream is(file.c_str());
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
    numbers += "<div class=\"line-num\">" + std::to_string(count) + "</div>";
    code += "<div class=\"line-code\">" + xml_escape(line) + "</div>";
  }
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

bool request_handler::route_help(reply& rep, const std::string& path) {
  static const boost::regex section_query("\\/help\\?section=([a-z0-9_;]+)$", boost::regex::icase);
  const std::string help = properties_i.htmlFolder + "/onlinehelp";
  std::vector<std::string> sections;
  boost::smatch match;
  if (boost::regex_match(path, match, section_query)) {
    boost::algorithm::split(sections, match.str(1), [](char c) { return c == ';'; });
  }
  const std::vector<std::string> known = help_sections(help);
  const bool all = sections.empty();
  if (all) sections = known;
  std::string page;
  if (!read_file(help + "/index.html", page)) {
    rep = reply::stock_reply(reply::not_found);
    return false;
  }
  std::string text;
  std::size_t found = 0;
  for (const std::string& name : sections) {
    std::string file = help;
    file += "/sections/";
    file += name;
    file += ".html";
    if (read_file(file, text)) ++found;
  }
  if (found == 0) {
    text.clear();
    read_file(help + "/noHelpFound.html", text);
    // A key mistyped or guessed from a view's name: the nearest one offered.
    const std::string nearest = all || sections.empty() ? std::string() : nearest_section(sections.front(), known);
    const std::size_t end = text.rfind("</section>");
    if (!nearest.empty() && end != std::string::npos) {
      text.insert(end, "<p>Did you mean <a href=\"help?section=" + nearest + "\">" + nearest + "</a>?</p>");
    }
  }
  const std::size_t placeholder = page.find("<sections/>");
  if (placeholder != std::string::npos) page.replace(placeholder, 11, text);
  rep.status = reply::ok;
  rep.content = page;
  standard_headers(rep, "xml", "no-cache, no-store");
  detail::add_page_headers(rep);
  return true;
}

std::vector<std::string> request_handler::help_sections(const std::string& help) {
  std::vector<std::string> files;
  const boost::filesystem::path folder(help + "/sections/");
  boost::system::error_code ec;
  // A path that is there but is not a folder has no sections either.
  if (!boost::filesystem::is_directory(folder, ec)) {
    VQLOG(warning) << "User settings directory " << norvex::escapeForLog(quoted_path(folder.string())) << " not found.";
    return files;
  }
  for (boost::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (boost::filesystem::is_regular_file(it->status()) && it->path().extension() == ".html") {
      files.push_back(it->path().stem().string());
    }
  }
  std::sort(files.begin(), files.end());
  // The order the help reads in (the page, then the views as the "+" menu
  // lists them); sections it does not name follow by name.
  std::string listed;
  std::vector<std::string> ordered;
  if (read_file(help + "/order.txt", listed)) {
    std::istringstream lines(listed);
    for (std::string name; std::getline(lines, name);) {
      boost::algorithm::trim(name);
      const auto at = std::find(files.begin(), files.end(), name);
      if (name.empty() || at == files.end()) continue;
      ordered.push_back(name);
      files.erase(at);
    }
  }
  ordered.insert(ordered.end(), files.begin(), files.end());
  return ordered;
}

std::string request_handler::nearest_section(const std::string& key, const std::vector<std::string>& known) {
  // Edit distance, case ignored; a key that starts another counts as near.
  const auto distance = [](const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
      std::size_t diagonal = row[0];
      row[0] = i;
      for (std::size_t j = 1; j <= b.size(); ++j) {
        const std::size_t above = row[j];
        const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                          std::tolower(static_cast<unsigned char>(b[j - 1]));
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
        diagonal = above;
      }
    }
    return row[b.size()];
  };
  std::string best;
  std::size_t bestDistance = 0;
  for (const std::string& name : known) {
    const std::size_t d = boost::algorithm::istarts_with(key, name) || boost::algorithm::istarts_with(name, key)
                              ? std::max(key.size(), name.size()) - std::min(key.size(), name.size())
                              : distance(key, name);
    if (best.empty() || d < bestDistance) {
      best = name;
      bestDistance = d;
    }
  }
  // Nothing alike: no suggestion.
  return bestDistance <= std::max<std::size_t>(3, key.size() / 3) ? best : std::string();
}

}  // namespace server
}  // namespace http
