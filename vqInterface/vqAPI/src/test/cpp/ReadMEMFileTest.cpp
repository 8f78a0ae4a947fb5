// Memory-image text files read by ReadMEMFile.

#include "vqAPI.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

class MemFile {
public:
  explicit MemFile(const std::string& text) {
    char name[] = "/tmp/vqAPI-mem-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    path_i = name;
    std::ofstream(path_i, std::ios::binary) << text;
  }
  ~MemFile() { std::remove(path_i.c_str()); }
  const char* path() const { return path_i.c_str(); }

private:
  std::string path_i;
};

TEST(ReadMEMFile, TokensCommentsAndAddresses) {
  struct Case {
    const char* what;
    std::string text;
    int capacity;
    VQResult_enum result;
    int size;
    std::vector<std::pair<int, int>> bytes;  // offset, value
  };
  const Case cases[] = {
      {"address and odd token", "@10 ABC\n", 64, VQ_RESULT_SUCCESS, 18, {{16, 0x0A}, {17, 0xBC}}},
      {"line comment", "12 // 34\n", 64, VQ_RESULT_SUCCESS, 1, {{0, 0x12}, {1, 0}}},
      {"block comment", "12 /* 34 \n 56 */ 78", 64, VQ_RESULT_SUCCESS, 2, {{0, 0x12}, {1, 0x78}}},
      {"comment right behind a token", "a1b2/*x*/c3", 64, VQ_RESULT_SUCCESS, 3, {{0, 0xA1}, {1, 0xB2}, {2, 0xC3}}},
      {"last token without a separator", "0102\r\n0304", 64, VQ_RESULT_SUCCESS, 4, {{2, 0x03}, {3, 0x04}}},
      {"address moves back", "@4 11 @0 22", 64, VQ_RESULT_SUCCESS, 5, {{0, 0x22}, {4, 0x11}}},
      {"letter outside hexadecimal", "12G4", 64, VQ_RESULT_COMMAND, 0, {}},
      {"lone slash", "12 / 34", 64, VQ_RESULT_COMMAND, 1, {}},
      {"slash at the end", "12 /", 64, VQ_RESULT_COMMAND, 1, {}},
      {"address without digits", "@ 12", 64, VQ_RESULT_COMMAND, 0, {}},
      {"byte beyond the buffer", "@3 11 22", 4, VQ_RESULT_LENGTH, 4, {{3, 0x11}}},
      {"token of 4096 characters", std::string(4096, 'a'), 4096, VQ_RESULT_LENGTH, 0, {}},
      {"empty file", "", 8, VQ_RESULT_SUCCESS, 0, {}},
  };
  for (const Case& c : cases) {
    const MemFile file(c.text);
    std::vector<char> buffer(static_cast<std::size_t>(c.capacity), '\x55');
    int size = -1;
    EXPECT_EQ(ReadMEMFile(file.path(), buffer.data(), c.capacity, &size), c.result) << c.what;
    EXPECT_EQ(size, c.size) << c.what;
    for (const auto& byte : c.bytes) {
      EXPECT_EQ(static_cast<unsigned char>(buffer[static_cast<std::size_t>(byte.first)]), byte.second)
          << c.what << " at " << byte.first;
    }
  }
}

TEST(ReadMEMFile, MissingFileAndBadArguments) {
  char buffer[8];
  int size = -1;
  EXPECT_EQ(ReadMEMFile("/nonexistent/vqAPI.mem", buffer, sizeof buffer, &size), VQ_RESULT_FILE);
  EXPECT_EQ(size, 0);
  const MemFile file("12");
  EXPECT_EQ(ReadMEMFile(file.path(), buffer, sizeof buffer, nullptr), VQ_RESULT_SUCCESS);
  EXPECT_EQ(ReadMEMFile(nullptr, buffer, sizeof buffer, &size), VQ_RESULT_LENGTH);
  EXPECT_EQ(ReadMEMFile(file.path(), nullptr, 8, &size), VQ_RESULT_LENGTH);
}

}  // namespace
