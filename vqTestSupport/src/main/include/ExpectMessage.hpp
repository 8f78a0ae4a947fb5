#pragma once
// Checks that a call throws the system's exception with exactly this text.
// Header-only, for tests of modules below the test-support library.

#include "VQException.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace norvex {
namespace test {

inline void expectThrowsWith(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const VQException& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

}  // namespace test
}  // namespace norvex
