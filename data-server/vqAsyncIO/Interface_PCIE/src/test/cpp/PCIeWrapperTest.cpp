// The driver wrapper against a recording driver: which requests it issues,
// what it reports, and what it leaves in the descriptors.

#include "pcie_wrapper.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace norvex {
namespace {

class RecordingDriver : public PCIeDriverApi {
public:
  int open(const std::string& path) override {
    opened.push_back(path);
    return openResult;
  }
  void close(int fd) override { closed.push_back(fd); }
  int ioctl(int, unsigned long request, void* argument) override {
    issued.push_back(request);
    if (request == pcie::TRANSFER_STATUS && argument != nullptr) {
      auto* control = static_cast<pcie_transfer_control*>(argument);
      for (std::uint32_t i = 0; i < control->count; ++i) control->transfers[i].status = statusLeft;
    }
    const auto it = results.find(request);
    return it == results.end() ? 0 : it->second;
  }
  bool isCharacterDevice(const std::string&) override { return true; }

  int openResult = 7;
  std::uint32_t statusLeft = 0;
  std::map<unsigned long, int> results;
  std::vector<std::string> opened;
  std::vector<int> closed;
  std::vector<unsigned long> issued;
};

struct Case {
  const char* name;
  std::map<unsigned long, int> results;
  int openResult;
  std::function<int(RecordingDriver&, pcie_transfer_control&)> call;
  int expected;
  std::vector<unsigned long> issued;
  std::vector<int> closed;
  const char* message;  // the whole standard error output
};

std::uint8_t data[16384];

const Case cases[] = {
    {"open issues close then open",
     {},
     7,
     [](RecordingDriver& d, pcie_transfer_control&) { return pcie_open_stream(d, "/dev/x"); },
     7,
     {pcie::CLOSE_STREAM, pcie::OPEN_STREAM},
     {},
     ""},
    {"open ignores a failing close",
     {{pcie::CLOSE_STREAM, -1}},
     7,
     [](RecordingDriver& d, pcie_transfer_control&) { return pcie_open_stream(d, "/dev/x"); },
     7,
     {pcie::CLOSE_STREAM, pcie::OPEN_STREAM},
     {},
     ""},
    {"open of a missing node",
     {},
     -1,
     [](RecordingDriver& d, pcie_transfer_control&) { return pcie_open_stream(d, "/dev/x"); },
     -1,
     {},
     {},
     "Error: pcie_wrapper: Failed to open device /dev/x\n"},
    {"failing OPEN_STREAM closes the descriptor",
     {{pcie::OPEN_STREAM, -1}},
     7,
     [](RecordingDriver& d, pcie_transfer_control&) { return pcie_open_stream(d, "/dev/x"); },
     -1,
     {pcie::CLOSE_STREAM, pcie::OPEN_STREAM},
     {7},
     "Error: pcie_wrapper: Failed to issue OPEN_STREAM ioctl\n"},
    {"close of -1 does nothing",
     {},
     7,
     [](RecordingDriver& d, pcie_transfer_control&) {
       pcie_close_stream(d, -1);
       return 0;
     },
     0,
     {},
     {},
     ""},
    {"failing close still closes",
     {{pcie::CLOSE_STREAM, -1}},
     7,
     [](RecordingDriver& d, pcie_transfer_control&) {
       pcie_close_stream(d, 5);
       return 0;
     },
     0,
     {pcie::CLOSE_STREAM},
     {5},
     "Error: pcie_wrapper: Failed to issue CLOSE_STREAM ioctl\n"},
    {"reset of -1 issues nothing",
     {},
     7,
     [](RecordingDriver& d, pcie_transfer_control&) { return pcie_reset_stream(d, -1); },
     0,
     {},
     {},
     ""},
    {"reset stops at a failing close",
     {{pcie::CLOSE_STREAM, -1}},
     7,
     [](RecordingDriver& d, pcie_transfer_control&) { return pcie_reset_stream(d, 5); },
     -1,
     {pcie::CLOSE_STREAM},
     {},
     "Error: pcie_wrapper: Failed to issue CLOSE_STREAM ioctl\n"},
    {"reset with a failing open",
     {{pcie::OPEN_STREAM, -1}},
     7,
     [](RecordingDriver& d, pcie_transfer_control&) { return pcie_reset_stream(d, 5); },
     -1,
     {pcie::CLOSE_STREAM, pcie::OPEN_STREAM},
     {},
     "Error: pcie_wrapper: Failed to issue OPEN_STREAM ioctl\n"},
    {"transfer on descriptor -1 of a freed structure: descriptor first",
     {},
     7,
     [](RecordingDriver& d, pcie_transfer_control& c) {
       pcie_free_transfers(&c);
       return pcie_start_read(d, -1, data, 16, &c);
     },
     -1,
     {},
     {},
     "Error: pcie_wrapper: Invalid file descriptor\n"},
    {"transfer on a freed structure",
     {},
     7,
     [](RecordingDriver& d, pcie_transfer_control& c) {
       pcie_free_transfers(&c);
       return pcie_start_write(d, 3, data, 16, &c);
     },
     -1,
     {},
     {},
     "Error: pcie_wrapper: pcie_wrapper: Invalid DMA transfer control structure\n"},
    {"failing transfer request",
     {{pcie::WRITE_TRANSFER, -1}},
     7,
     [](RecordingDriver& d, pcie_transfer_control& c) { return pcie_start_write(d, 3, data, 16, &c); },
     -1,
     {pcie::WRITE_TRANSFER},
     {},
     "Error: pcie_wrapper: pcie_wrapper: Failed to issue ioctl()\n"},
    {"report-only status with the status left at 0",
     {},
     7,
     [](RecordingDriver& d, pcie_transfer_control& c) {
       bool done = true;
       const int result = pcie_transfer_status(d, 3, &c, false, &done);
       return done ? 100 : result;
     },
     0,
     {pcie::TRANSFER_STATUS},
     {},
     ""},
    {"failing status leaves done untouched",
     {{pcie::TRANSFER_STATUS, -1}},
     7,
     [](RecordingDriver& d, pcie_transfer_control& c) {
       bool done = false;
       const int result = pcie_transfer_status(d, 3, &c, true, &done);
       return done ? 100 : result;
     },
     -1,
     {pcie::TRANSFER_STATUS},
     {},
     "Error: pcie_wrapper: pcie_wrapper: Failed to issue ioctl()\n"},
};

class PCIeWrapperTest : public testing::TestWithParam<Case> {};

TEST_P(PCIeWrapperTest, IssuesAndReports) {
  const Case& c = GetParam();
  RecordingDriver driver;
  driver.results = c.results;
  driver.openResult = c.openResult;
  pcie_transfer_control control{0, 0, nullptr};
  ASSERT_EQ(pcie_alloc_transfers(&control, 1), 0);
  testing::internal::CaptureStderr();
  const int result = c.call(driver, control);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  EXPECT_EQ(result, c.expected);
  EXPECT_EQ(driver.issued, c.issued);
  EXPECT_EQ(driver.closed, c.closed);
  pcie_free_transfers(&control);
}

INSTANTIATE_TEST_SUITE_P(Cases, PCIeWrapperTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(PCIeWrapperTransfers, AllocationOfNoneLeavesTheStructureAlone) {
  pcie_transfer transfer{};
  pcie_transfer_control control{3, 0, &transfer};
  testing::internal::CaptureStderr();
  EXPECT_EQ(pcie_alloc_transfers(&control, 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: pcie_wrapper: Must allocate at least one DMA transfer\n");
  EXPECT_EQ(control.count, 3u);
  EXPECT_EQ(control.transfers, &transfer);
}

TEST(PCIeWrapperTransfers, DescriptorsCarryTheirShareOfTheBuffer) {
  RecordingDriver driver;
  struct Shape {
    std::uint32_t count;
    std::size_t size;
  };
  for (const Shape shape : {Shape{1, 16384}, Shape{3, 16384}}) {
    pcie_transfer_control control{0, 0, nullptr};
    ASSERT_EQ(pcie_alloc_transfers(&control, shape.count), 0);
    control.transfers[0].status = 2;  // left over from an earlier transfer
    ASSERT_EQ(pcie_start_read(driver, 3, data, shape.size, &control), 0);
    const std::size_t share = shape.size / shape.count;
    for (std::uint32_t i = 0; i < shape.count; ++i) {
      const pcie_transfer& t = control.transfers[i];
      EXPECT_EQ(t.size, share);
      EXPECT_EQ(t.buffer, reinterpret_cast<std::uintptr_t>(data + i * share));
      EXPECT_EQ(t.reserved, 0u);
      EXPECT_EQ(t.wait, 1u);
      EXPECT_EQ(t.status, 0u);
      EXPECT_EQ(t.last, i + 1 == shape.count ? 1u : 0u);
    }
    pcie_free_transfers(&control);
    EXPECT_EQ(control.count, 0u);
  }
  EXPECT_EQ(driver.issued, (std::vector<unsigned long>{pcie::READ_TRANSFER, pcie::READ_TRANSFER}));
}

TEST(PCIeWrapperTransfers, ReportOnlyStatusIsDoneWhenEveryDescriptorCompleted) {
  RecordingDriver driver;
  driver.statusLeft = pcie::kTransferComplete;
  pcie_transfer_control control{0, 0, nullptr};
  ASSERT_EQ(pcie_alloc_transfers(&control, 2), 0);
  bool done = false;
  EXPECT_EQ(pcie_transfer_status(driver, 3, &control, false, &done), 0);
  EXPECT_TRUE(done);
  EXPECT_EQ(control.transfers[1].wait, 0u);
  pcie_free_transfers(&control);
}

}  // namespace
}  // namespace norvex
