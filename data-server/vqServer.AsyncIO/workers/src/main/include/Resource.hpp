#pragma once
// The device images built into the server: each one a stretch of a constant
// resource table, stored scrambled with a key and checked against its MD5
// digest before anything of it is handed out.
//
// A Resource is a reader: it keeps its own key and reading position, so
// every update task reads through its own copy (newReader). The verdict of
// the digest check is shared by all copies of a resource and computed once.

#include "MD5.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {

class Resource {
public:
  enum Status_enum : std::int32_t { NOT_VERIFIED = 0, VALID = 1, INVALID = 2 };

  // The image is table[offset, offset + length); the table has static
  // storage (or outlives every copy of the resource). Throws
  // VQOutOfRangeException when the image does not lie inside the table.
  Resource(std::string name, const std::uint8_t* table, std::uint64_t tableSize, std::uint64_t offset,
           std::uint64_t length, std::uint16_t checkValue, const MD5::Digest& digest);

  // A copy shares the image and the verdict and starts with the original's
  // reading state, which from then on is its own.
  Resource(const Resource& other) = default;
  Resource& operator=(const Resource&) = delete;

  // A resource over the same image and verdict, not opened yet.
  std::shared_ptr<Resource> newReader() const;

  // The first call checks the unscrambled image's digest; its verdict stands
  // for every later call, whatever key that passes.
  bool verify(const std::string& key);
  // verify, then start reading from the image's first byte with this key.
  bool open(const std::string& key = std::string());
  // Up to count image bytes from the reading position on; 0 unless opened
  // on a valid image.
  std::uint64_t read(std::uint8_t* buffer, std::uint64_t count);

  const std::string& name() const noexcept { return name_i; }
  std::uint64_t length() const noexcept { return length_i; }
  std::uint16_t checkValue() const noexcept { return checkValue_i; }
  Status_enum status() const noexcept { return static_cast<Status_enum>(verdict_i->status.load()); }

private:
  struct Verdict {
    std::mutex mutex;
    std::atomic<std::int32_t> status{NOT_VERIFIED};
  };

  std::string name_i;
  const std::uint8_t* table_i;
  std::uint64_t offset_i;
  std::uint64_t length_i;
  std::uint16_t checkValue_i;
  MD5::Digest digest_i;
  std::shared_ptr<Verdict> verdict_i;

  std::string key_i;
  std::uint64_t keyIndex_i = 0;
  std::uint64_t position_i = 0;
  std::uint64_t size_i = 0;
};

// The images this build carries.
const std::vector<std::shared_ptr<Resource>>& builtInResources();
// The key the built-in images are scrambled with.
const std::string& resourceKey();
// The first resource of that exact name; empty when there is none.
std::shared_ptr<Resource> lookupResource(const std::string& name);
std::shared_ptr<Resource> lookupResource(const std::string& name, const std::vector<std::shared_ptr<Resource>>& items);

}  // namespace norvex
