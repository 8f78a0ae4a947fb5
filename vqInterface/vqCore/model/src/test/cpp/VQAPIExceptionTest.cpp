// The client core's exception: messages from codes, paths and texts.

#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>

using namespace norvex;

TEST(VQAPIException, FromCodesPathsAndTexts) {
  struct Case {
    VQAPIException exception;
    std::string message;
    std::uint64_t status;
  };
  const Case cases[] = {
      {VQAPIException(0x8014ul), "VQAPIException with status code: 32788. Device is not visible to the server", 0x8014},
      {VQAPIException(5ul), "VQAPIException with status code: 5. Unknown Error Code", 5},
      {VQAPIException(0x800Cul, "/dev8/demods/0/rate"),
       "VQAPIException on path /dev8/demods/0/rate with status code: 32780. Connection invalid", 0x800C},
      {VQAPIException("Illegal handle."), "Illegal handle.", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.message, c.exception.what());
    EXPECT_EQ(c.status, c.exception.status());
    EXPECT_EQ(0x8000u, c.exception.errorClass());
  }
  const std::string* text = boost::get_error_info<tag_api_function_info>(cases[2].exception);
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
