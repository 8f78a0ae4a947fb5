#pragma once
// Test helpers for the node classes: a builder of decoded device records and
// a little-endian reader of client bodies. The reader is written
// independently of the production encoder on purpose.

#include "Seq_t.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvex {
namespace nodetest {

// A decoded device record over bytes the test owns.
struct Record {
  std::vector<std::uint8_t> bytes;
  Seq_t seq;

  Record(std::vector<std::uint8_t> data, std::uint64_t timeStamp) : bytes(std::move(data)) {
    seq.data_i = bytes.data();
    seq.length_i = bytes.size();
    seq.timeStamp_i = timeStamp;
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
};

inline std::vector<std::uint8_t> doubleBytes(const std::vector<double>& values) {
  std::vector<std::uint8_t> out;
  for (double v : values) {
    unsigned char raw[8];
    std::memcpy(raw, &v, 8);  // the tests run on a little-endian host
    out.insert(out.end(), raw, raw + 8);
  }
  return out;
}

inline std::vector<std::uint8_t> word32Bytes(const std::vector<std::uint32_t>& values) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : values) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
  }
  return out;
}

// Reads a body front to back; running past its end is a test failure.
class BodyReader {
public:
  explicit BodyReader(const std::vector<std::uint8_t>& body) : body_i(body) {}

  std::uint64_t unsignedOf(std::size_t width) {
    need(width);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v += static_cast<std::uint64_t>(body_i[pos_i + i]) << (8 * i);
    pos_i += width;
    return v;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(unsignedOf(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(unsignedOf(4)); }
  std::uint64_t u64() { return unsignedOf(8); }
  std::int64_t i64() { return static_cast<std::int64_t>(unsignedOf(8)); }
  double f64() {
    const std::uint64_t bits = unsignedOf(8);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  std::string text(std::size_t n) {
    need(n);
    std::string s(body_i.begin() + static_cast<std::ptrdiff_t>(pos_i),
                  body_i.begin() + static_cast<std::ptrdiff_t>(pos_i + n));
    pos_i += n;
    return s;
  }
  std::size_t remaining() const { return body_i.size() - pos_i; }

private:
  void need(std::size_t n) const {
    if (pos_i + n > body_i.size()) throw std::out_of_range("body ends early");
  }
  const std::vector<std::uint8_t>& body_i;
  std::size_t pos_i = 0;
};

// The common head of every data body.
struct BodyHead {
  std::uint16_t valueType;
  std::uint32_t count;
  std::string path;
};

inline BodyHead readHead(BodyReader& in) {
  BodyHead head;
  head.valueType = in.u16();
  head.count = in.u32();
  head.path = in.text(in.u16());
  return head;
}

}  // namespace nodetest
}  // namespace norvex
