#pragma once
// Encoding of whole packages: the host's one-block packages (USB, PCIe), the
// discovery query, and packages of any shape for test peers.

#include "PackageHeaderQMB.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvex {
namespace qmb {

// Appends the sync word and the package header.
void appendPackagePrefix(std::vector<std::uint8_t>& out, const PackageHeaderQMB& header);

// Appends one host package holding one block (block flags 0): a read request
// of readWords words, or, with readWords 0, a write of data (a whole number
// of words; VQIOException otherwise). count is the low 16 bits of the
// transport's package counter.
void appendHostPackage(std::vector<std::uint8_t>& out, std::uint16_t count, std::uint16_t id, std::uint32_t address,
                       std::uint32_t readWords, const std::uint8_t* data, std::size_t dataBytes);

// The 32-byte discovery query: a package of one read request for 50 words at
// address word 1.
std::vector<std::uint8_t> discoveryQuery();

}  // namespace qmb
}  // namespace norvex
