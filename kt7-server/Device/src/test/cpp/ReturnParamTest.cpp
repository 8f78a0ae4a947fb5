// The value records handlers write for the sessions: each kind's layout as
// the dispatcher reads it back, a byte array of no bytes, and a full FIFO
// that drops the record and names the writer in its log line.

#include "DeviceTestSupport.hpp"
#include "KT7UnitGroups.hpp"
#include "ReturnParam.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace norvex {
namespace test {
namespace {

TEST(ReturnParam, EachKindIsOneRecordOfItsLength) {
  const auto fifo = std::make_shared<BufferFifo<16u, 4096u>>();
  const std::uint8_t serial[] = {'4', '3', '2', '1'};
  DataDIOSample dio{};
  dio.timestamp = 7;
  dio.bits = 0xA5;
  ASSERT_EQ(ReturnParamValueInteger(fifo, 3, 9, 40, 1, -5), VQ_SUCCESS);
  ASSERT_EQ(ReturnParamValueDouble(fifo, 0, 0xFFFF, 41, 0, 2.5), VQ_SUCCESS);
  ASSERT_EQ(ReturnParamValueByteArray(fifo, 4, 9, 42, 1, serial, 4), VQ_SUCCESS);
  ASSERT_EQ(ReturnParamValueByteArray(fifo, 5, 9, 43, 1, nullptr, 0), VQ_SUCCESS);
  ASSERT_EQ(ReturnParamValueDIOSample(fifo, 6, 9, 44, 1, &dio), VQ_SUCCESS);
  const auto records = takeRecords(fifo);
  ASSERT_EQ(records.size(), 5u);
  const struct {
    std::uint16_t reference, session;
    std::int32_t EPId;
    std::uint16_t type, flags;
    std::size_t length;  // the whole record
  } expected[] = {{3, 9, 40, 2, 1, 20},
                  {0, 0xFFFF, 41, 1, 0, 20},
                  {4, 9, 42, 7, 1, 20},
                  {5, 9, 43, 7, 1, 16},
                  {6, 9, 44, 6, 1, 28}};
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    const auto& e = expected[i];
    EXPECT_EQ(r.reference, e.reference) << i;
    EXPECT_EQ(r.session, e.session) << i;
    EXPECT_EQ(r.EPId, e.EPId) << i;
    EXPECT_EQ(r.type, e.type) << i;
    EXPECT_EQ(r.flags, e.flags) << i;
    EXPECT_EQ(12 + r.value.size(), e.length) << i;
  }
  EXPECT_EQ(records[0].integer(), -5);
  EXPECT_EQ(records[1].number(), 2.5);
  EXPECT_EQ(records[2].text(), "4321") << "a text without its terminating zero";
  EXPECT_EQ(records[3].text(), "");
}

TEST(ReturnParam, AFullFifoDropsTheRecordAndNamesTheWriter) {
  const std::string fifoArgs =
      "(boost::shared_ptr<norvex::VQFifo>, short unsigned int, short unsigned int, unsigned int, short unsigned int, ";
  const std::uint8_t bytes[] = {1, 2, 3};
  const struct {
    std::function<VQ_STATUS(const std::shared_ptr<VQFifo>&)> write;
    std::string line;
  } writers[] = {
      {[](const std::shared_ptr<VQFifo>& f) { return ReturnParamValueInteger(f, 0, 0xFFFF, 1, 0, 1); },
       "VQ_OVERFLOW in VQ_STATUS ReturnParamValueInteger" + fifoArgs + "IntegerType)"},
      {[](const std::shared_ptr<VQFifo>& f) { return ReturnParamValueDouble(f, 0, 0xFFFF, 1, 0, 1.0); },
       "VQ_OVERFLOW in VQ_STATUS ReturnParamValueDouble" + fifoArgs + "DoubleType)"},
      {[&](const std::shared_ptr<VQFifo>& f) { return ReturnParamValueByteArray(f, 0, 0xFFFF, 1, 0, bytes, 3); },
       "VQ_OVERFLOW in VQ_STATUS ReturnParamValueByteArray" + fifoArgs + "unsigned char*, unsigned int)"},
  };
  for (const auto& w : writers) {
    const auto fifo = std::make_shared<BufferFifo<2u, 64u>>();
    int written = 0;
    while (written < 100 && w.write(fifo) == VQ_SUCCESS) ++written;
    ASSERT_LT(written, 100) << w.line;
    LogRecorder log;
    EXPECT_EQ(w.write(fifo), VQ_OVERFLOW) << w.line;
    EXPECT_EQ(log.count(logging::debug, w.line), 1u) << w.line;
    EXPECT_EQ(takeRecords(fifo).size(), std::size_t(written)) << "nothing of the dropped record: " << w.line;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
