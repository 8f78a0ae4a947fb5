// getInfo: the diagnostic text of the innermost cause with its source line.
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <boost/exception/errinfo_nested_exception.hpp>
#include <boost/exception_ptr.hpp>

#include <functional>
#include <stdexcept>
#include <string>

using namespace norvex;

namespace {

// Each throws from a fixed file path and line (set with #line at the end of this file).
void throwFromMainTree();
// "domain" and "mainly" merely contain the word, so this path has no folder to cut at and is
// expected in full.
void throwFromTreeWithoutMain();
// Two folders named main: the cut comes after the second, which leaves "inner/ThrowSite.cpp".
void throwFromNestedMainFolders();
void throwFromBackslashPath();
void throwFromLookalikeFolders();

// Runs the thrower and returns getInfo() of the VQException it throws. The catch is by reference,
// so the attached location and cause are still there to be read. Exceptions outside the family
// pass through and fail the test.
std::string infoOf(const std::function<void()>& thrower) {
  try {
    thrower();
  } catch (const VQException& e) {
    return e.getInfo();
  }
  // ADD_FAILURE records the failure and carries on; the fatal FAIL() cannot be used in a function
  // that returns a value.
  ADD_FAILURE() << "nothing thrown";
  return "";
}

// Throws `outer` with the exception currently being handled as its cause.
template <typename Outer>
[[noreturn]] void rethrowNestedIn(Outer outer) {
  // Has to run inside a catch block: with no exception being handled, there is no cause to
  // capture. The cause is attached before the throw, so that it travels with the thrown object.
  outer << boost::errinfo_nested_exception(boost::current_exception());
  VQ_THROW(outer);
}

// Has no std::exception base and so no what() to quote, which is why the expected text is a fixed
// placeholder.
struct NotAStandardException {};

}  // namespace

TEST(VQExceptionInfo, SourceLineIsStrippedUpToTheLastMainFolder) {
  struct Case {
    const char* what;
    void (*thrower)();
    const char* expected;
  };
  // The numbers in brackets come from the #line directives at the end. A directive numbers the
  // line directly below it, so each thrower must stay on one line right under its own directive; a
  // single line put between them would turn 12 into 13 and fail the case.
  const Case cases[] = {
      {"src/main/cpp", throwFromMainTree, "Exception: VQException\nSource: cpp/ThrowSite.cpp(12)"},
      {"no main folder", throwFromTreeWithoutMain,
       "Exception: VQNotFoundException\nSource: /opt/build/domain/mainly/ThrowSite.cpp(30)"},
      {"two main folders", throwFromNestedMainFolders, "Exception: first\nSource: inner/ThrowSite.cpp(7)"},
      {"backslashes", throwFromBackslashPath, "Exception: windows\nSource: cpp\\ThrowSite.cpp(99)"},
      {"main only as part of names", throwFromLookalikeFolders,
       "Exception: lookalike\nSource: /x/domain/main.d/mainmain/ThrowSite.cpp(1)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(infoOf(c.thrower), c.expected) << c.what;
  }
}

TEST(VQExceptionInfo, WithoutTheThrowFacilityOnlyTheMessage) {
  // A plain throw records no file or line, so the text has no "Source:" part.
  EXPECT_EQ(infoOf([] { throw VQIOException("plain throw"); }), "Exception: plain throw");
  EXPECT_EQ(VQTimeoutException().getInfo(), "Exception: VQTimeoutException");
}

TEST(VQExceptionInfo, DescribesTheInnermostCause) {
  struct Case {
    const char* what;
    std::function<void()> thrower;
    std::string expected;
  };
  // The outer messages never show up in the expected texts. A source line appears only where the
  // innermost exception was itself thrown through VQ_THROW; the location of an outer one is not
  // borrowed for a cause that has none.
  const Case cases[] = {
      {"standard runtime error",
       [] {
         try {
           throw std::runtime_error("socket closed by peer");
         } catch (...) {
           rethrowNestedIn(VQException("outer"));
         }
       },
       "Exception: socket closed by peer"},
      {"type outside the standard hierarchy",
       [] {
         try {
           throw NotAStandardException();
         } catch (...) {
           rethrowNestedIn(VQException("outer"));
         }
       },
       "Exception: <unknown exception type>"},
      {"an int",
       [] {
         try {
           throw 42;
         } catch (...) {
           rethrowNestedIn(VQDeviceException("outer"));
         }
       },
       "Exception: <unknown exception type>"},
      {"device failure caused by an I/O failure",
       [] {
         try {
           throwFromMainTree();
         } catch (...) {
           rethrowNestedIn(VQDeviceException("device failed"));
         }
       },
       "Exception: VQException\nSource: cpp/ThrowSite.cpp(12)"},
      {"three levels",
       [] {
         // Two links have to be followed here: from the device exception to the I/O exception, and
         // from there to the length_error.
         try {
           try {
             throw std::length_error("frame longer than the buffer");
           } catch (...) {
             rethrowNestedIn(VQIOInternalException("bad frame"));
           }
         } catch (...) {
           rethrowNestedIn(VQDeviceException("device failed"));
         }
       },
       "Exception: frame longer than the buffer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(infoOf(c.thrower), c.expected) << c.what;
  }
}

TEST(VQExceptionInfo, ReflectsAppendAndAttachedStackTrace) {
  const std::string info = infoOf([] {
    try {
      throwFromMainTree();
    } catch (VQException& e) {
      e.append(" while reading /DEV1234/DEMODS/0/SAMPLE");
      e << tag_stack_trace_info("#0 frame\n#1 frame");
      // Rethrows the same object, so the appended text and the trace reach infoOf. Writing "throw
      // e" would throw a copy of type VQException instead.
      throw;
    }
  });
  EXPECT_EQ(info,
            "Exception: VQException while reading /DEV1234/DEMODS/0/SAMPLE\n"
            "Source: cpp/ThrowSite.cpp(12)\n#0 frame\n#1 frame");
}

// Keep these last: #line changes the file and line of everything after it.
namespace {
#line 12 "/home/dev/project/data-server/vqAsyncIO/Common/src/main/cpp/ThrowSite.cpp"
void throwFromMainTree() { VQ_THROW(VQException()); }
#line 30 "/opt/build/domain/mainly/ThrowSite.cpp"
void throwFromTreeWithoutMain() { VQ_THROW(VQNotFoundException()); }
#line 7 "/a/main/b/main/inner/ThrowSite.cpp"
void throwFromNestedMainFolders() { VQ_THROW(VQException("first")); }
#line 99 "C:\\work\\src\\main\\cpp\\ThrowSite.cpp"
void throwFromBackslashPath() { VQ_THROW(VQIOException("windows")); }
#line 1 "/x/domain/main.d/mainmain/ThrowSite.cpp"
void throwFromLookalikeFolders() { VQ_THROW(VQSocketException("lookalike")); }
}  // namespace
