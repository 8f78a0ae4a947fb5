#include "PageMessages.hpp"

#include <cctype>
#include <cmath>
#include <regex>

namespace norvex {
namespace detail {

std::string statusInWords(unsigned long status) {
  switch (status) {
    case 0x4003: return "the node does not exist";
    case 0x8009:
    case 0x800A:
    case 0x800C: return "the connection to the data server failed";
    case 0x800B: return "the data server's host was not found";
    case 0x800D: return "the data server did not answer in time";
    case 0x800E: return "the data server refused the command";
    case 0x8013: return "the node can only be read";
    case 0x8014: return "the device is not visible to the data server";
    case 0x8015: return "the device is in use by another data server";
    case 0x8017: return "the device did not answer in time";
    case 0x801A: return "the value does not fit the node's type";
    default: return std::string();
  }
}

namespace {

constexpr unsigned long kTimedOut = 0x800D;

PageMessage failure(const std::string& action, const std::string& raw, double waitedSeconds) {
  static const std::regex coded(R"(^VQAPIException(?: on path (\S*))? with status code: (\d+)\.\s*(.*?)\s*$)");
  std::smatch parts;
  if (!std::regex_match(raw, parts, coded)) return PageMessage{raw, std::string(), true};
  const std::string path = parts[1].str();
  const std::string code = parts[2].str();
  std::string said = parts[3].str();
  while (!said.empty() && (said.back() == '.' || said.back() == ' ')) said.pop_back();
  const unsigned long status = code.size() <= 9 ? std::stoul(code) : 0;
  std::string reason = statusInWords(status);
  if (status == kTimedOut && waitedSeconds >= 0.5) {
    reason = "the data server did not answer within " + std::to_string(std::lround(waitedSeconds)) + " s";
  }
  if (reason.empty() && !said.empty()) {
    reason = said;
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  const bool inWords = !reason.empty();
  if (reason.empty()) reason = "the command failed";
  const bool onPath = !path.empty() && path != "/";
  // A code the sentence says in words, with nothing more to tell, is no
  // line of its own.
  std::string detail;
  if (!inWords || !said.empty() || onPath) detail = "Status " + code;
  if (!said.empty()) detail += ": " + said;
  if (onPath) detail += " (" + path + ")";
  return PageMessage{(action.empty() ? std::string("The command failed") : action) + ": " + reason + ".", detail, true,
                     true};
}

}  // namespace

std::string entryRefusal(const std::string& raw, bool deviceAway) {
  static const std::regex coded(R"(^VQAPIException(?: on path \S*)? with status code: (\d+)\..*$)");
  // A module names its parameter by its key ("The module parameter
  // samplecount takes 0 or more, not -5"); the page names the field.
  static const std::regex module(R"(^The module parameter \S+ (.*?)\.?\s*$)");
  std::smatch parts;
  if (std::regex_match(raw, parts, coded)) {
    const std::string code = parts[1].str();
    const unsigned long status = code.size() <= 9 ? std::stoul(code) : 0;
    if (deviceAway) return "the device is away; set the value again once it is back";
    switch (status) {
      case 0x4003: return "the device has no such setting";
      case 0x8013: return "the device only reports this value, it cannot be set";
      case 0x800D: return "the data server did not answer in time; try again";
      default: break;
    }
    const std::string words = statusInWords(status);
    return (words.empty() ? std::string("the data server refused it") : words) + "; try again";
  }
  // A sentence of the session's own ("View-only access: changes are
  // refused.") stays whole.
  if (!std::regex_match(raw, parts, module) && !raw.empty() && raw.back() == '.') return raw;
  std::string reason = parts.empty() ? raw : "it " + parts[1].str();
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
  if (reason.empty()) return "the command failed; try again";
  // A sentence's first word keeps its capitals only when it is an acronym.
  if (reason.size() > 1 && std::isupper(static_cast<unsigned char>(reason[0])) &&
      std::islower(static_cast<unsigned char>(reason[1]))) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return reason;
}

PageMessage plainFailure(const std::string& action, const std::string& raw) { return failure(action, raw, -1); }

PageMessage plainFailure(const std::string& action, const std::string& raw, double waitedSeconds) {
  return failure(action, raw, waitedSeconds);
}

}  // namespace detail
}  // namespace norvex
