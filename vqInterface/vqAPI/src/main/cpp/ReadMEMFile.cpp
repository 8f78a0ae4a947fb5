// Memory-image text files: hexadecimal data tokens, "@" address tokens that
// move the write position, and C and C++ comments.

#include "ResultCodes.hpp"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace norvex {
namespace vqAPI {

namespace {

constexpr std::size_t kBlockSize = 4096;
constexpr std::size_t kMaxToken = 4096;

class MemFileParser {
public:
  MemFileParser(std::uint8_t* buffer, std::uint64_t length, int* size)
      : buffer_i(buffer), length_i(length), size_i(size) {}

  VQResult_enum feed(char ch) {
    switch (state_i) {
      case OUTSIDE: return outside(ch);
      case TOKEN: return inToken(ch);
      case SLASH: return afterSlash(ch);
      case LINE_COMMENT:
        if (ch == '\n') state_i = OUTSIDE;
        return VQ_RESULT_SUCCESS;
      case BLOCK_COMMENT:
        if (ch == '*') state_i = BLOCK_STAR;
        return VQ_RESULT_SUCCESS;
      case BLOCK_STAR:
        state_i = ch == '/' ? OUTSIDE : (ch == '*' ? BLOCK_STAR : BLOCK_COMMENT);
        return VQ_RESULT_SUCCESS;
    }
    return VQ_RESULT_COMMAND;
  }

  // A last token without a separator behind it still counts.
  VQResult_enum finish() {
    if (state_i == TOKEN) return endToken();
    if (state_i == SLASH) return VQ_RESULT_COMMAND;
    return VQ_RESULT_SUCCESS;
  }

private:
  enum State_enum { OUTSIDE, TOKEN, SLASH, LINE_COMMENT, BLOCK_COMMENT, BLOCK_STAR };

  static bool isSeparator(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }
  static bool isHex(char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) != 0; }
  static unsigned hexValue(char ch) {
    if (ch >= '0' && ch <= '9') return static_cast<unsigned>(ch - '0');
    return static_cast<unsigned>(std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10);
  }

  VQResult_enum outside(char ch) {
    if (isSeparator(ch)) return VQ_RESULT_SUCCESS;
    if (ch == '/') {
      state_i = SLASH;
      return VQ_RESULT_SUCCESS;
    }
    if (ch == '@' || isHex(ch)) {
      token_i.assign(1, ch);
      state_i = TOKEN;
      return VQ_RESULT_SUCCESS;
    }
    return VQ_RESULT_COMMAND;
  }

  VQResult_enum inToken(char ch) {
    if (isSeparator(ch) || ch == '/') {
      const VQResult_enum ended = endToken();
      state_i = ch == '/' ? SLASH : OUTSIDE;
      return ended;
    }
    if (!isHex(ch)) return VQ_RESULT_COMMAND;
    if (token_i.size() + 1 >= kMaxToken) return VQ_RESULT_LENGTH;
    token_i += ch;
    return VQ_RESULT_SUCCESS;
  }

  VQResult_enum afterSlash(char ch) {
    if (ch == '/') {
      state_i = LINE_COMMENT;
    } else if (ch == '*') {
      state_i = BLOCK_COMMENT;
    } else {
      return VQ_RESULT_COMMAND;
    }
    return VQ_RESULT_SUCCESS;
  }

  VQResult_enum endToken() {
    state_i = OUTSIDE;
    if (token_i[0] == '@') return setAddress();
    std::size_t i = 0;
    if (token_i.size() % 2 == 1) {
      const VQResult_enum stored = store(hexValue(token_i[0]));
      if (stored != VQ_RESULT_SUCCESS) return stored;
      i = 1;
    }
    for (; i < token_i.size(); i += 2) {
      const VQResult_enum stored = store(hexValue(token_i[i]) << 4 | hexValue(token_i[i + 1]));
      if (stored != VQ_RESULT_SUCCESS) return stored;
    }
    return VQ_RESULT_SUCCESS;
  }

  VQResult_enum setAddress() {
    if (token_i.size() < 2) return VQ_RESULT_COMMAND;
    std::uint64_t address = 0;
    for (std::size_t i = 1; i < token_i.size(); ++i) {
      // Beyond the buffer anyway: the next store refuses it.
      if (address > length_i) break;
      address = address * 16 + hexValue(token_i[i]);
    }
    position_i = address;
    return VQ_RESULT_SUCCESS;
  }

  VQResult_enum store(unsigned byte) {
    if (position_i >= length_i) return VQ_RESULT_LENGTH;
    buffer_i[position_i] = static_cast<std::uint8_t>(byte);
    ++position_i;
    if (size_i != nullptr && static_cast<std::uint64_t>(*size_i) < position_i) *size_i = static_cast<int>(position_i);
    return VQ_RESULT_SUCCESS;
  }

  std::uint8_t* buffer_i;
  std::uint64_t length_i;
  int* size_i;
  std::uint64_t position_i = 0;
  State_enum state_i = OUTSIDE;
  std::string token_i;
};

}  // namespace

VQResult_enum readMemFile(const char* path, char* buffer, int length, int* size) {
  if (size != nullptr) *size = 0;
  if (path == nullptr || (buffer == nullptr && length > 0)) return VQ_RESULT_LENGTH;
  const std::uint64_t capacity = length > 0 ? static_cast<std::uint64_t>(length) : 0;
  if (capacity > 0) std::memset(buffer, 0, capacity);

  std::ifstream file(path, std::ios::binary);
  if (!file) return VQ_RESULT_FILE;
  MemFileParser parser(reinterpret_cast<std::uint8_t*>(buffer), capacity, size);
  char block[kBlockSize];
  while (file.read(block, sizeof block) || file.gcount() > 0) {
    const std::streamsize got = file.gcount();
    for (std::streamsize i = 0; i < got; ++i) {
      const VQResult_enum result = parser.feed(block[i]);
      if (result != VQ_RESULT_SUCCESS) return result;
    }
    if (!file) break;
  }
  if (file.bad()) return VQ_RESULT_FILE;
  return parser.finish();
}

}  // namespace vqAPI
}  // namespace norvex
