#pragma once
// Data carried in the program image (the device layer's FPGA configuration
// image), registered at start-up by name with the digest it must have. A
// damaged image only clears its digest-valid flag; the device code programs
// from it only while the flag is set.

#include "MD5.hpp"

#include <cstdint>
#include <map>
#include <string>

namespace norvex {

struct EmbeddedResource {
  std::string name;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  MD5::Digest storedDigest{};
  bool digestValid = false;
};

// Process-wide, created on first use.
std::map<std::string, EmbeddedResource>& embeddedResourceTable();

// Enters (or replaces) a resource and checks its digest.
const EmbeddedResource& registerEmbeddedResource(const std::string& name, const std::uint8_t* data, std::uint32_t size,
                                                 const MD5::Digest& storedDigest);

// The resource of that name, or null.
const EmbeddedResource* findEmbeddedResource(const std::string& name);

}  // namespace norvex
