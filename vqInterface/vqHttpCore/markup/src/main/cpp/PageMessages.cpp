/*
 * Turns the raw text of a failure into sentences that a page can show. Raw text first goes through
 * codedFailure, which splits a client-core failure into path, code and text; anything it does not
 * recognise is taken as wording that is already readable. For a recognised failure the status
 * picks the words, from a case of the calling function or from statusInWords, and the core's own
 * text or a fixed phrase fills in where there are none. Nothing is kept between calls except the
 * compiled patterns.
 */
#include "PageMessages.hpp"

#include <boost/algorithm/string/case_conv.hpp>

#include <cctype>
#include <cmath>
#include <optional>
#include <regex>

namespace norvex {
namespace detail {

// The phrases start in lower case and have no closing dot, because callers place them after a
// colon or before "; try again". An empty result is the signal for a status without words, and
// callers test for it. 0x8016, 0x8018 and 0x8019 are worded only in startRefusal and come back
// empty here.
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

// A client-core failure's text ("VQAPIException on path P with status code:
// N. text"), in its parts.
struct Coded {
  std::string path;
  // The digits as received, for the detail line; status cannot stand in for them, since it is 0
  // for a code that is too long.
  std::string code;
  unsigned long status = 0;
  // The core's text, without its closing dots.
  std::string said;
};

// The whole text has to match, so a longer message that merely quotes such a failure counts as
// uncoded. "VQAPIException on path /dev0/a with status code: 32781. No reply." gives path
// "/dev0/a", code "32781", status 0x800D and said "No reply".
std::optional<Coded> codedFailure(const std::string& raw) {
  static const std::regex coded(R"(^VQAPIException(?: on path (\S*))? with status code: (\d+)\.\s*(.*?)\s*$)");
  std::smatch parts;
  if (!std::regex_match(raw, parts, coded)) return std::nullopt;
  // Without the "on path" part the first group is unmatched, and its str() is an empty path.
  Coded failure{parts[1].str(), parts[2].str(), 0, parts[3].str()};
  while (!failure.said.empty() && (failure.said.back() == '.' || failure.said.back() == ' ')) failure.said.pop_back();
  // The code is decimal. Nine digits fit even a 32-bit unsigned long, so std::stoul cannot throw
  // here; a longer code becomes 0, which has no words.
  failure.status = failure.code.size() <= 9 ? std::stoul(failure.code) : 0;
  return failure;
}

// The status in words, else the core's own text as the rest of a sentence;
// empty when there is neither.
std::string reasonOf(const Coded& failure) {
  std::string reason = statusInWords(failure.status);
  if (reason.empty() && !failure.said.empty()) {
    reason = failure.said;
    // The cast is needed because std::tolower is undefined for negative char values, which bytes
    // of UTF-8 text can be.
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return reason;
}

// A negative waitedSeconds means that no waiting time is known. The reason goes into the sentence;
// code, core text and path go into the detail.
PageMessage failure(const std::string& action, const std::string& raw, double waitedSeconds) {
  const std::optional<Coded> coded = codedFailure(raw);
  if (!coded) return PageMessage{raw, std::string(), true};
  const std::string& path = coded->path;
  const std::string& code = coded->code;
  const std::string& said = coded->said;
  const unsigned long status = coded->status;
  // From 0.5 on, std::lround gives at least 1, so the sentence cannot say "within 0 s"; 4.6 reads
  // as "5 s". Shorter waits fall back to the general wording.
  std::string reason = status == kTimedOut && waitedSeconds >= 0.5
                           ? "the data server did not answer within " + std::to_string(std::lround(waitedSeconds)) +
                                 " s"
                           : reasonOf(*coded);
  // Has to be taken before the next line fills in the fallback, or a status without words would
  // lose its code from the detail.
  const bool inWords = !reason.empty();
  if (reason.empty()) reason = "the command failed";
  const bool onPath = !path.empty() && path != "/";
  // A code the sentence says in words, with nothing more to tell, is no
  // line of its own.
  std::string detail;
  // This condition covers both appends below, so a detail that is not empty starts with "Status".
  // Code 16387 (0x4003) alone leaves it empty; with text "Not found" and path /dev0/a it becomes
  // "Status 16387: Not found (/dev0/a)".
  if (!inWords || !said.empty() || onPath) detail = "Status " + code;
  if (!said.empty()) detail += ": " + said;
  if (onPath) detail += " (" + path + ")";
  return PageMessage{(action.empty() ? std::string("The command failed") : action) + ": " + reason + ".", detail, true,
                     true};
}

}  // namespace

std::string entryRefusal(const std::string& raw, bool deviceAway) {
  // A module names its parameter by its key ("The module parameter
  // samplecount takes 0 or more, not -5"); the page names the field.
  static const std::regex module(R"(^The module parameter \S+ (.*?)\.?\s*$)");
  std::smatch parts;
  if (const std::optional<Coded> coded = codedFailure(raw)) {
    const unsigned long status = coded->status;
    // Comes before the status is looked at, because setting the value again cannot help while the
    // device is gone. Only coded failures get here; a module's refusal keeps its own reason even
    // then.
    if (deviceAway) return "the device is away; set the value again once it is back";
    switch (status) {
      case 0x4003: return "the device has no such setting";
      case 0x8013: return "the device only reports this value, it cannot be set";
      case 0x800D: return "the data server did not answer in time; try again";
      default: break;
    }
    const std::string words = statusInWords(status);
    // Any other status keeps its general words: 0x8015 gives "the device is in use by another data
    // server; try again".
    return (words.empty() ? std::string("the data server refused it") : words) + "; try again";
  }
  // A sentence of the session's own ("View-only access: changes are
  // refused.") stays whole.
  if (!std::regex_match(raw, parts, module) && !raw.empty() && raw.back() == '.') return raw;
  // parts is filled only when the module pattern matched. That test stands first in the condition
  // above so that it runs for every uncoded text. "The module parameter samplecount takes 0 or
  // more, not -5" becomes "it takes 0 or more, not -5".
  std::string reason = parts.empty() ? raw : "it " + parts[1].str();
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
  if (reason.empty()) return "the command failed; try again";
  // A sentence's first word keeps its capitals only when it is an acronym.
  if (reason.size() > 1 && std::isupper(static_cast<unsigned char>(reason[0])) &&
      std::islower(static_cast<unsigned char>(reason[1]))) {
    // A capital followed by a small letter marks an ordinary word: "Value too large" becomes
    // "value too large", while "USB lost" stays.
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return reason;
}

std::string startRefusal(const std::string& raw, const std::string& device, const std::string& deviceInterface) {
  const std::optional<Coded> coded = codedFailure(raw);
  if (!coded) return "The session could not be started: " + raw;
  const std::string named = "The device " + boost::algorithm::to_upper_copy(device);
  // Empty without an interface, so the sentences below read on without a gap.
  const std::string over = deviceInterface.empty() ? std::string() : " over " + deviceInterface;
  switch (coded->status) {
    case 0x8014:
      return named + " is not visible to the data server: check that it is switched on and connected, and pick it " +
             "again once the list shows it.";
    case 0x8015: return named + " is in use by another data server: free it there, or pick another device.";
    case 0x8016:
      return named + " cannot be connected" + over +
             ": the data server does not have that interface for it; pick a row of the device with an interface it "
             "lists.";
    case 0x8017: return named + " did not answer in time" + over + ": check its connection, then start again.";
    case 0x8018:
      return named + " is connected over another interface already: pick its row of that interface, or disconnect " +
             "it first.";
    case 0x8019: return named + " needs a firmware upgrade before a session can use it: follow the steps in the help.";
    default: break;
  }
  // Statuses without advice of their own share one frame. For 0x800D and dev12 it reads "The
  // session on DEV12 could not be started: the data server did not answer in time; start again, or
  // pick another device."
  std::string reason = reasonOf(*coded);
  if (reason.empty()) reason = "the data server refused it";
  return "The session on " + boost::algorithm::to_upper_copy(device) + " could not be started: " + reason +
         "; start again, or pick another device.";
}

// -1 lies below the 0.5 limit in failure, so a time-out is told without a duration.
PageMessage plainFailure(const std::string& action, const std::string& raw) { return failure(action, raw, -1); }

PageMessage plainFailure(const std::string& action, const std::string& raw, double waitedSeconds) {
  return failure(action, raw, waitedSeconds);
}

}  // namespace detail
}  // namespace norvex
