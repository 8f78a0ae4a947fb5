// The client core's exception: messages from codes, paths and texts, and the
// result code any exception of the client object is reported with.

#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>

#include <exception>
#include <stdexcept>

using namespace norvex;

// Each row builds an exception one way and states the text and status it must report; the loop
// then checks all rows alike.
TEST(VQAPIException, FromCodesPathsAndTexts) {
  struct Case {
    VQAPIException exception;
    std::string message;
    std::uint64_t status;
  };
  // Messages print the code in decimal: 0x8014 is 32768 + 20 = 32788. A code without a known text,
  // such as 5, keeps its own status, while a text alone or a status of 0 reports 0x8000.
  const Case cases[] = {
      {VQAPIException(0x8014ul), "VQAPIException with status code: 32788. Device is not visible to the server", 0x8014},
      {VQAPIException(5ul), "VQAPIException with status code: 5. Unknown Error Code", 5},
      {VQAPIException(0x800Cul, "/dev8/demods/0/rate"),
       "VQAPIException on path /dev8/demods/0/rate with status code: 32780. Connection invalid", 0x800C},
      {VQAPIException("Illegal handle."), "Illegal handle.", 0x8000},
      {VQAPIException::withStatus(0, "No status."), "No status.", 0x8000},
      {VQAPIException::withStatus(0x8013, "Read-only."), "Read-only.", 0x8013},
  };
  for (const Case& c : cases) {
    // The std::string on the left makes this compare contents, not pointers.
    EXPECT_EQ(c.message, c.exception.what());
    EXPECT_EQ(c.status, c.exception.status());
    // The class stays 0x8000 even where the status differs, as for 5 or 0x8013.
    EXPECT_EQ(0x8000u, c.exception.errorClass());
  }
  // Row 2 has both code and path; the attached info holds the code's text alone, without path or
  // number.
  const std::string* text = boost::get_error_info<tag_api_function_info>(cases[2].exception);
  // Ends the test here on null, before the dereference below.
  ASSERT_NE(nullptr, text);
  EXPECT_EQ("Connection invalid", *text);
}

TEST(VQAPIException, SampleLossIsAnApiExceptionAndIllegalIndexThrows) {
  try {
    throwExceptionIllegalIndex();
    FAIL();
  } catch (const VQAPIException& e) {
    EXPECT_STREQ("Illegal signal index.", e.what());
  }
  try {
    VQ_THROW(VQAPISampleLoss("Sample loss in '/x' detected."));
  } catch (const VQException& e) {
    EXPECT_STREQ("Sample loss in '/x' detected.", e.what());
  }
}

// What a caller reports: the status, the error class, else the general
// error; never 0, which would read as success.
TEST(VQAPIException, EveryExceptionHasANonZeroResultCode) {
  struct Case {
    const char* name;
    // An exception_ptr keeps the concrete type, so unrelated exception classes fit in one table
    // without slicing.
    std::exception_ptr exception;
    std::uint64_t code;
  };
  const Case cases[] = {
      {"code", std::make_exception_ptr(VQAPIException(0x800Cul)), 0x800C},
      {"code and path", std::make_exception_ptr(VQAPIException(0x8014ul, "/dev8/x")), 0x8014},
      {"text", std::make_exception_ptr(VQAPIException("The poll time-out must not be negative.")), 0x8000},
      {"sample loss", std::make_exception_ptr(VQAPISampleLoss("Sample loss in '/x' detected.")), 0x8000},
      {"class", std::make_exception_ptr(VQException("Read-only node.", 0x8013)), 0x8013},
      {"class 0", std::make_exception_ptr(VQException("None.", 0)), 0x8000},
      {"plain text", std::make_exception_ptr(VQException("Path must be a string.")), 0x8000},
      {"standard", std::make_exception_ptr(std::runtime_error("bad")), 0x8000},
  };
  for (const Case& c : cases) {
    try {
      // Only a rethrow gives access to the held exception; the handler's base reference still
      // refers to the concrete object.
      std::rethrow_exception(c.exception);
    } catch (const std::exception& e) {
      EXPECT_EQ(c.code, apiResultCode(e)) << c.name;
    }
  }
}
