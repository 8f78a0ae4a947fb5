#include "Bitstream.hpp"

#include "VQException.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace norvex {

namespace {

struct FpgaType {
  const char* part;
  std::uint32_t code;
};
// The part names an image is made for, and the code by which the device
// reports the FPGA it carries.
const FpgaType kFpgaTypes[] = {{"3sd3400", 2}, {"3sd1800", 1}};

std::uint8_t reverseBits(std::uint8_t b) {
  b = std::uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = std::uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return std::uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

[[noreturn]] void fail(const char* text) { VQ_THROW(VQBitstreamException(text)); }

}  // namespace

std::string bitstreamName() { return "bitstream"; }

void Bitstream::configure(const std::uint8_t* image, std::uint32_t length) {
  bool partFound = false;
  bool dataFound = false;
  char part[17] = {};
  std::uint32_t dataStart = 0;
  std::uint32_t dataLength = 0;
  std::uint64_t at = 0;
  while (image != nullptr && at < length) {
    const std::uint8_t key = image[at++];
    // The preamble before the first field carries no key letter: skip it.
    if (key < 'a' || key > 'e') continue;
    if (key == 'e') {
      if (length - at < 4) fail("Illegal length value due to a bad file format.");
      const std::uint32_t n = std::uint32_t(image[at]) << 24 | std::uint32_t(image[at + 1]) << 16 |
                              std::uint32_t(image[at + 2]) << 8 | image[at + 3];
      at += 4;
      if (length - at < n) fail("Illegal length value due to a bad file format.");
      dataStart = std::uint32_t(at);
      dataLength = n;
      dataFound = true;
      at += n;
      continue;
    }
    if (length - at < 2) fail("Illegal length value due to a bad file format.");
    const std::uint32_t n = std::uint32_t(image[at]) << 8 | image[at + 1];
    at += 2;
    if (length - at < n) fail("Illegal length value due to a bad file format.");
    if (key == 'b') {
      if (n > 16) fail("Illegal part string detected. (too long)");
      std::memset(part, 0, sizeof part);
      std::memcpy(part, image + at, n);
    }
    // A text field ends with its only NUL; an earlier one means the length
    // is wrong and so is everything after it.
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
      if (image[at + i] == 0) fail("Wrong position of terminating character.");
    }
    if (key == 'b') partFound = true;
    at += n;
  }
  if (!partFound || !dataFound) fail("Partstring or image not found.");
  bool typeMatches = false;
  for (const FpgaType& type : kFpgaTypes) {
    if (std::strstr(part, type.part) != nullptr && type.code == fpgaType_i) {
      typeMatches = true;
      break;
    }
  }
  if (!typeMatches) fail("FPGA type is invalid.");
  data_i.resize(dataLength);
  for (std::uint32_t i = 0; i < dataLength; ++i) data_i[i] = reverseBits(image[dataStart + i]);
  valid_i = true;
}

void Bitstream::configureFromFile(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) VQ_THROW(VQIOFileException("Cannot open file."));
  struct stat status {};
  if (fstat(fileno(file.get()), &status) != 0) VQ_THROW(VQIOFileException("Cannot get file status."));
  if (status.st_size < 0 || std::uint64_t(status.st_size) > 0xFFFFFFFFu) {
    VQ_THROW(VQIOInternalException("Not enough memory for the bitstream."));
  }
  std::vector<std::uint8_t> buffer;
  try {
    buffer.resize(std::size_t(status.st_size));
  } catch (const std::bad_alloc&) {
    VQ_THROW(VQIOInternalException("Not enough memory for the bitstream."));
  }
  const std::size_t got = buffer.empty() ? 0 : std::fread(buffer.data(), 1, buffer.size(), file.get());
  if (std::ferror(file.get()) != 0 || got < buffer.size()) VQ_THROW(VQIOFileException());
  configure(buffer.data(), std::uint32_t(buffer.size()));
}

}  // namespace norvex
