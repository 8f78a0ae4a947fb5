#pragma once
// The device self-description: a header ("FEATURE ", list length in bytes)
// followed by entries, each named by an 8-character key and carrying either
// register blocks (base address, stride, unit count) or plain 32-bit values.
// The device worker, the network discovery and the PCIe listing all read
// descriptions through this one parser.
//
// A FeatureList is a value: copied and assigned whole; the entries it hands
// out are references into it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace norvex {

// One register block of an entry.
struct Payload {
  std::uint32_t baseAddress_i = 0;  // device address of unit 0
  std::uint32_t reserved_i = 0;     // not interpreted by the server
  std::uint32_t stride_i = 0;       // address distance between units
  std::uint32_t count_i = 0;        // number of units
};

// One parsed entry. It has payload items or single values, never both.
struct Feature {
  std::string key_i;
  std::uint64_t version_i = 0;  // bits 16-31 of the entry's first word
  std::uint64_t id_i = ~0ull;   // bits 0-15 of the entry's first word
  std::vector<Payload> payload_i;
  std::vector<std::uint32_t> values_i;
};

class FeatureList {
public:
  // Size of the description block a device worker reads from its device.
  static constexpr std::size_t kDeviceBlockBytes = 3200;

  FeatureList() = default;
  // Throws VQIOInternalException "Illegal length of feature list." for a
  // length that is not a multiple of 4, and whatever parse throws.
  FeatureList(const unsigned char* bytes, std::size_t length);

  // Fills the list from the block's words. Throws VQIOInternalException
  // "Illegal length of feature list header." for fewer than 3 words and
  // "Illegal length of feature list." for an entry shorter than its own
  // header. A block that does not start with "FEATURE " gives an empty list.
  void parse(const std::vector<unsigned int>& words);

  // The last entry with the key; for an absent key a warning is logged and
  // an empty entry (no payload, no values) is answered.
  const Feature& find(const std::string& key) const;
  // Whether the key is listed; logs nothing.
  bool has(const std::string& key) const { return index_i.count(key) != 0; }
  // First payload item of the key's entry. Throws VQIOInternalException
  // "Feature '<key>' not available." or "Feature '<key>' has no base address.".
  const Payload& getPayload(const std::string& key) const;

  // Every entry in block order, repeated keys included.
  const std::vector<Feature>& features() const noexcept { return features_i; }
  // List length in words from the header; 0 when no valid header was read.
  std::uint32_t lengthWords() const noexcept { return lengthWords_i; }

private:
  std::size_t readEntry(const std::vector<unsigned int>& words, std::size_t position, Feature& entry);

  Feature empty_i;
  std::vector<Feature> features_i;
  std::map<std::string, std::size_t> index_i;
  std::uint32_t lengthWords_i = 0;
};

}  // namespace norvex
