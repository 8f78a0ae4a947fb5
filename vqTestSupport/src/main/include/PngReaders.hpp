#pragma once
// Reading a PNG with independent readers: pngcheck, and a decoder in
// Python's standard library (zlib, struct) that checks every chunk's CRC,
// inflates the image data and prints width, height, the gamma (times
// 100000), the text keys and the RGBA bytes in hex.

#include "ExternalReaders.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace norvex {
namespace test {

constexpr char kPngDecoder[] = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat, keys, gamma = 8, b'', [], 0
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    assert zlib.crc32(kind + body) == struct.unpack('>I', data[pos + 8 + n:pos + 12 + n])[0]
    if kind == b'IHDR':
        w, h, depth, colour = struct.unpack('>IIBB', body[:10])
        assert (depth, colour) == (8, 6)
    elif kind == b'IDAT':
        idat += body
    elif kind == b'gAMA':
        gamma = struct.unpack('>I', body)[0]
    elif kind == b'tEXt':
        keys.append(body.split(b'\0')[0].decode())
    pos += 12 + n
raw = zlib.decompress(idat)
rows = [raw[y * (4 * w + 1):(y + 1) * (4 * w + 1)] for y in range(h)]
assert all(r[0] == 0 for r in rows), 'only the filter none'
print(w, h, gamma, ','.join(keys))
print(b''.join(r[1:] for r in rows).hex())
)";

struct DecodedPng {
  std::string header;  // width, height, gamma, text keys
  std::string pixels;  // RGBA bytes in hex, row after row from the top
};

// Pixel words (red in the low byte) as the decoder prints them.
inline std::string hexOf(const std::vector<std::uint32_t>& pixels) {
  std::string hex;
  char b[3];
  for (std::uint32_t p : pixels) {
    for (int k = 0; k < 4; ++k) {
      std::snprintf(b, sizeof b, "%02x", (p >> (8 * k)) & 0xFF);
      hex += b;
    }
  }
  return hex;
}

// Writes the PNG into `dir` as image.png; pngcheck must accept it and the
// Python decoder read it.
inline DecodedPng readPng(const TempDir& dir, const std::vector<std::uint8_t>& encoded) {
  writeFile(dir.file("image.png"), std::string(encoded.begin(), encoded.end()));
  writeFile(dir.file("decode.py"), kPngDecoder);
  std::string output;
  EXPECT_EQ(run("pngcheck -q " + dir.file("image.png"), output), 0) << output;
  EXPECT_EQ(run(std::string(kPython) + " " + dir.file("decode.py") + " " + dir.file("image.png"), output), 0) << output;
  const std::size_t br = output.find('\n');
  return {output.substr(0, br), output.substr(br + 1, output.find('\n', br + 1) - br - 1)};
}

}  // namespace test
}  // namespace norvex
