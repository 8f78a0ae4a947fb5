// The message area's sentences: a client-core failure reads as the action
// and its status in words, the code and the core's text as the detail; a
// text that already is a sentence stays whole.

#include "PageMessages.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norvex {
namespace {

TEST(PageMessages, AFailureOfTheClientCoreReadsAsTheActionAndItsStatusInWords) {
  const struct Case {
    const char* raw;
    const char* text;
    const char* detail;
  } cases[] = {
      {"VQAPIException on path / with status code: 32781. Command timed out",
       "Refreshing failed: the data server did not answer in time.", "Status 32781: Command timed out"},
      {"VQAPIException on path /dev0/oscs/0/freq with status code: 32787. ",
       "Refreshing failed: the node can only be read.", "Status 32787 (/dev0/oscs/0/freq)"},
      // A code without words of its own: the core's text, as the sentence's end.
      {"VQAPIException with status code: 32770. Allocation failed.", "Refreshing failed: allocation failed.",
       "Status 32770: Allocation failed"},
      {"VQAPIException with status code: 99999999999999999999. ", "Refreshing failed: the command failed.",
       "Status 99999999999999999999"},
      // A code said in words, with nothing more: no raw line beside the sentence.
      {"VQAPIException with status code: 32780. ", "Refreshing failed: the connection to the data server failed.", ""},
      // Already a sentence: kept whole, no detail.
      {"Path '/local/nothing' does not exist.", "Path '/local/nothing' does not exist.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    const detail::PageMessage shown = detail::plainFailure("Refreshing failed", c.raw);
    EXPECT_EQ(shown.text, c.text);
    EXPECT_EQ(shown.detail, c.detail);
    EXPECT_TRUE(shown.error);
  }
}

// A request that waited for its reply says how long: the time it waited,
// in whole seconds; other failures read as without it.
TEST(PageMessages, ATimeOutSaysHowLongTheDataServerWasWaitedFor) {
  const struct Case {
    const char* raw;
    double waited;
    const char* text;
    const char* detail;
  } cases[] = {
      {"VQAPIException on path / with status code: 32781. Command timed out", 5.02,
       "Refreshing failed: the data server did not answer within 5 s.", "Status 32781: Command timed out"},
      {"VQAPIException on path / with status code: 32781. Command timed out", 19.7,
       "Refreshing failed: the data server did not answer within 20 s.", "Status 32781: Command timed out"},
      // Nothing measured: the words without a time.
      {"VQAPIException on path / with status code: 32781. Command timed out", 0.0,
       "Refreshing failed: the data server did not answer in time.", "Status 32781: Command timed out"},
      {"VQAPIException with status code: 32780. ", 5.0, "Refreshing failed: the connection to the data server failed.",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    const detail::PageMessage shown = detail::plainFailure("Refreshing failed", c.raw, c.waited);
    EXPECT_EQ(shown.text, c.text);
    EXPECT_EQ(shown.detail, c.detail);
  }
}

}  // namespace
}  // namespace norvex

namespace norvex {
namespace detail {
namespace {

// What a field's refusal says after the field's label: never a status code,
// a path or a module's parameter key, and what to do where there is a way.
TEST(PageMessages, AnEntrysRefusalIsTheRestOfASentenceWithWhatToDo) {
  const struct {
    const char* raw;
    bool away;
    const char* told;
  } cases[] = {
      {"VQAPIException on path /dev0/auxouts/0/value with status code: 32787. Attempt to set a read-only node", false,
       "the device only reports this value, it cannot be set"},
      {"VQAPIException on path /dev0/oscs/0/freq with status code: 16387. Value or Node not found", true,
       "the device is away; set the value again once it is back"},
      {"VQAPIException on path /dev0/oscs/0/freq with status code: 16387. Value or Node not found", false,
       "the device has no such setting"},
      {"VQAPIException on path /dev0/oscs/0/freq with status code: 32781. Timeout", false,
       "the data server did not answer in time; try again"},
      {"The module parameter samplecount takes 0 or more, not -5.", false, "it takes 0 or more, not -5"},
      {"The module parameter averaging/sample takes 0 or more, not -1", false, "it takes 0 or more, not -1"},
      {"\u201cabc\u201d is not a number; type a number", false, "\u201cabc\u201d is not a number; type a number"},
      {"View-only access: changes are refused.", false, "View-only access: changes are refused."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entryRefusal(c.raw, c.away), c.told) << c.raw;
    EXPECT_EQ(std::string(c.told).find("status"), std::string::npos);
  }
}

// A refused session start names its device and says what is wrong in the
// words of the status (what to do after), never the core's raw text; the
// refusals a user meets with the simulated device are rows of the dialog's
// browser check, these are the rest.
TEST(PageMessages, ARefusedStartSaysWhichDeviceWhatIsWrongAndWhatToDo) {
  const struct {
    const char* raw;
    const char* told;
  } cases[] = {
      {"VQAPIException on path dev3 with status code: 32789. Device is in use by another server",
       "The device DEV3 is in use by another data server: free it there, or pick another device."},
      {"VQAPIException on path dev3 with status code: 32791. Device connection timed out",
       "The device DEV3 did not answer in time over 1GbE: check its connection, then start again."},
      {"VQAPIException on path dev3 with status code: 32792. Device already connected via a different interface",
       "The device DEV3 is connected over another interface already: pick its row of that interface, or disconnect "
       "it first."},
      {"VQAPIException on path dev3 with status code: 32793. Device requires a FW upgrade",
       "The device DEV3 needs a firmware upgrade before a session can use it: follow the steps in the help."},
      // Any other status: in its words, else in the core's.
      {"VQAPIException on path /VQ/DEVICES/ with status code: 32782. Command failed",
       "The session on DEV3 could not be started: the data server refused the command; start again, or pick another "
       "device."},
      {"VQAPIException with status code: 32770. Allocation failed.",
       "The session on DEV3 could not be started: allocation failed; start again, or pick another device."},
      // A sentence of the session's own stays whole.
      {"No settings file may be named \"..\".",
       "The session could not be started: No settings file may be named \"..\"."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(startRefusal(c.raw, "dev3", "1GbE"), c.told) << c.raw;
  }
}

}  // namespace
}  // namespace detail
}  // namespace norvex
