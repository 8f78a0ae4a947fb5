#pragma once
// A check that cannot run here reports itself as skipped (CTest shows the
// test as skipped, never as passed). Under CI=true every check is meant to
// run, so a skip there is a failure; a missing oracle (Octave, SciPy) is a
// failure too in a build configured with VQ_REQUIRE_ORACLES.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace norvex {
namespace test {

inline bool ciRunsEveryCheck() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

inline bool oraclesRequired() {
#ifdef VQ_REQUIRE_ORACLES
  return true;
#else
  return ciRunsEveryCheck();
#endif
}

}  // namespace test
}  // namespace norvex

// Returns from the test: skipped, or failed where `required` says the check
// must run.
#define VQ_SKIP_OR_FAIL(required, why, message) \
  do {                                          \
    if (required) {                             \
      GTEST_FAIL() << why << message;           \
    }                                           \
    GTEST_SKIP() << message;                    \
  } while (false)

// VQ_SKIP_CHECK("why" << detail): a check this machine cannot run.
#define VQ_SKIP_CHECK(message) \
  VQ_SKIP_OR_FAIL(::norvex::test::ciRunsEveryCheck(), "skipped, but CI=true runs every check: ", message)

// VQ_SKIP_ORACLE("octave-cli is not installed"): a missing oracle.
#define VQ_SKIP_ORACLE(message) \
  VQ_SKIP_OR_FAIL(::norvex::test::oraclesRequired(), "oracle missing, and oracles are required: ", message)
