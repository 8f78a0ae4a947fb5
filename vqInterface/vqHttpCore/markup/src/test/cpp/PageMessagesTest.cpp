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
  } cases[] = {
      {"VQAPIException on path / with status code: 32781. Command timed out", 5.02,
       "Refreshing failed: the data server did not answer within 5 s."},
      {"VQAPIException on path / with status code: 32781. Command timed out", 19.7,
       "Refreshing failed: the data server did not answer within 20 s."},
      // Nothing measured: the words without a time.
      {"VQAPIException on path / with status code: 32781. Command timed out", 0.0,
       "Refreshing failed: the data server did not answer in time."},
      {"VQAPIException with status code: 32780. ", 5.0, "Refreshing failed: the connection to the data server failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    const detail::PageMessage shown = detail::plainFailure("Refreshing failed", c.raw, c.waited);
    EXPECT_EQ(shown.text, c.text);
    EXPECT_EQ(shown.detail.rfind("Status ", 0), 0u) << shown.detail;
  }
}

}  // namespace
}  // namespace norvex
