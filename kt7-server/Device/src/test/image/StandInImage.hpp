#pragma once
// The stand-in FPGA image of the test builds (written by the generator at
// build time), with the digest computed when it was written.

#include "MD5.hpp"

#include <cstdint>

namespace norvex {
namespace test {

const std::uint8_t* standInImage();
std::uint32_t standInImageSize();
MD5::Digest standInImageDigest();

}  // namespace test
}  // namespace norvex
