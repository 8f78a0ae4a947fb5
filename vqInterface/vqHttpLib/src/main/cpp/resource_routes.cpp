// Routes that read the resource folder: its files and the online help.

#include "resource_routes.hpp"

#include "LogText.hpp"
#include "VQLogger.hpp"
#include "handler_support.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

namespace http {
namespace server {

using detail::read_file;
using detail::standard_headers;
using detail::starts_with;

namespace {

std::string quoted_path(const std::string& path) {
  std::string text = "\"";
  for (const char c : path) {
    if (c == '"' || c == '&') text += '&';
    text += c;
  }
  return text + "\"";
}

// The elements of `path` below `folder` (both canonical), or none and false
// when it does not lie inside.
bool inside(const boost::filesystem::path& path, const boost::filesystem::path& folder,
            boost::filesystem::path& below) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (*f == ".") continue;
    if (p == path.end() || *p != *f) return false;
  }
  below.clear();
  for (; p != path.end(); ++p) below /= *p;
  return true;
}

boost::filesystem::path canonical_or_empty(const std::string& path) {
  boost::system::error_code ec;
  boost::filesystem::path made = boost::filesystem::weakly_canonical(path, ec);
  return ec ? boost::filesystem::path() : made;
}

}  // namespace

bool resource_routes::route_file(reply& rep, const std::string& path, const std::string& extension) const {
  std::string request_path = path;
  const std::size_t question = request_path.rfind('?');
  if (question != std::string::npos) request_path.resize(question);
  // A browser asks for the site's icon there, whatever a page names.
  if (request_path == "/favicon.ico") {
    rep.content.clear();
    if (!detail::read_file(properties_i.htmlFolder + "/icons/favicon.svg", rep.content)) {
      rep = reply::stock_reply(reply::not_found);
      return false;
    }
    rep.status = reply::ok;
    standard_headers(rep, "svg", "max-age=20000, must-revalidate");
    return true;
  }
  const std::string file = properties_i.htmlFolder + request_path;
  if (written_by_server(file)) {
    VQLOG(warning) << "Refused a file the server wrote as a resource: " << norvex::escapeForLog(request_path);
    rep = reply::stock_reply(reply::not_found);
    return false;
  }
  rep.content.clear();
  if (!detail::read_file(file, rep.content)) {
    rep = reply::stock_reply(reply::not_found);
    return false;
  }
  rep.status = reply::ok;
  standard_headers(rep, extension, "max-age=20000, must-revalidate");
  const std::string type = mime_types::extension_to_type(extension);
  if (type == "text/html" || type == "application/xhtml+xml") detail::add_page_headers(rep);
  return true;
}

// The resource folder may hold the data or the setting folder (one folder
// for all is a common set-up), or another server's: the sessions' logs,
// their recordings and the settings files are no resources, whoever asks.
// A data folder inside the resource folder is served not at all, and no
// server's logs or recordings anywhere below it.
bool resource_routes::written_by_server(const std::string& file) const {
  const boost::filesystem::path target = canonical_or_empty(file);
  if (target.empty()) return true;
  boost::filesystem::path below;
  const boost::filesystem::path settings = canonical_or_empty(properties_i.settingFolder);
  if (!settings.empty() && inside(target, settings, below)) return true;
  const boost::filesystem::path data = canonical_or_empty(properties_i.dataFolder);
  const boost::filesystem::path html = canonical_or_empty(properties_i.htmlFolder);
  boost::filesystem::path unused;
  if (!data.empty() && inside(target, data, below) && !inside(html, data, unused)) return true;
  if (!html.empty()) inside(target, html, below);
  for (const boost::filesystem::path& element : below) {
    const std::string& name = element.string();
    if (name == "Log" || starts_with(name, "session_")) return true;
  }
  return false;
}

bool resource_routes::route_help(reply& rep, const std::string& path) const {
  static const boost::regex section_query("\\/help\\?section=([a-z0-9_;]+)$", boost::regex::icase);
  const std::string help = properties_i.htmlFolder + "/onlinehelp";
  std::vector<std::string> named;
  boost::smatch match;
  if (boost::regex_match(path, match, section_query)) {
    boost::algorithm::split(named, match.str(1), [](char c) { return c == ';'; });
  }
  const std::vector<std::string> known = help_sections(help);
  const bool all = named.empty();
  // Each known section once, in the order first named: the page is never
  // larger than the whole help, however often its target names one.
  std::vector<std::string> sections;
  for (const std::string& name : all ? known : named) {
    if (std::find(known.begin(), known.end(), name) != known.end() &&
        std::find(sections.begin(), sections.end(), name) == sections.end()) {
      sections.push_back(name);
    }
  }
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
    const std::string nearest = all || named.empty() ? std::string() : nearest_section(named.front(), known);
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

std::vector<std::string> resource_routes::help_sections(const std::string& help) {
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

std::string resource_routes::nearest_section(const std::string& key, const std::vector<std::string>& known) {
  // A key far longer than any section's name is near none: its distance is
  // not worth the time of the server's one thread.
  std::size_t longest = 0;
  for (const std::string& name : known) longest = std::max(longest, name.size());
  if (key.size() > 2 * longest + 3) return std::string();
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
