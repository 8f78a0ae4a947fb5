#pragma once
// The property both protocol inputs must keep, for the fuzz targets and the
// fixed random tests: any bytes, cut into reads anywhere, give the same
// replies and the same queued requests as when they arrive in one read, and
// nothing crashes or reads past its input.

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvex {
namespace test {

// Input: one byte n (cut count, n % 4), then 2n bytes of cut positions, then
// the stream. Returns an empty text, or what differed.
std::string checkAsciiOnInput(const std::uint8_t* data, std::size_t size);
std::string checkBinaryOnInput(const std::uint8_t* data, std::size_t size);

}  // namespace test
}  // namespace norvex
