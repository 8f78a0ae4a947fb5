#pragma once
// What the page's message area shows: a plain sentence naming what failed
// and why, the client core's status code and text only as its detail, and
// whether it tells of an error or of something done.

#include <string>

namespace norvex {
namespace detail {

struct PageMessage {
  std::string text;
  std::string detail;
  bool error = true;
  // A client-core failure with its status code (read as words; the code is
  // the detail when the words leave something to tell).
  bool coded = false;
};

// `action` says what failed ("The value of /dev0/oscs/0/freq could not be
// set"); `raw` is the failure's own text. A client-core failure ("... with
// status code: N. text") reads as the action and the status in words, its
// code and text becoming the detail; any other text, already a sentence, is
// kept whole.
PageMessage plainFailure(const std::string& action, const std::string& raw);
// The same, for a request that waited `waitedSeconds` for its reply: a
// time-out says how long the data server was waited for ("did not answer
// within 5 s").
PageMessage plainFailure(const std::string& action, const std::string& raw, double waitedSeconds);

// Why a field's entry was not set and what to do, as the rest of a
// sentence the page begins with the field's label ("the device is away; set
// the value again once it is back"): `raw` is the failure's own text (a
// client-core failure, a module's refusal, a sentence of the session's);
// `deviceAway` says the session's device has gone from the data server.
std::string entryRefusal(const std::string& raw, bool deviceAway);

// Why a session start on `device` over `deviceInterface` was refused, as
// the start dialog says it: which device, what is wrong in the words of the
// client core's status, and what to do. `raw` is the failure's own text; one
// that is no client-core failure (a sentence of the session's) follows "The
// session could not be started: ".
std::string startRefusal(const std::string& raw, const std::string& device, const std::string& deviceInterface);

// The status code of the client core in words, as the rest of a sentence
// ("the data server did not answer in time"); empty for a code without.
std::string statusInWords(unsigned long status);

}  // namespace detail
}  // namespace norvex
