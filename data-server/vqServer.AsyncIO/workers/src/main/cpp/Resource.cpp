#include "Resource.hpp"

#include "VQException.hpp"

#include <algorithm>
#include <cstring>

namespace norvex {

namespace {

constexpr std::uint64_t kVerifyPiece = 16384;

// XORs bytes with the key from keyIndex on; returns the next key index.
std::uint64_t unscramble(std::uint8_t* bytes, std::uint64_t count, const std::string& key, std::uint64_t keyIndex) {
  if (key.empty()) return 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    bytes[i] ^= static_cast<std::uint8_t>(key[keyIndex]);
    if (++keyIndex == key.size()) keyIndex = 0;
  }
  return keyIndex;
}

}  // namespace

Resource::Resource(std::string name, const std::uint8_t* table, std::uint64_t tableSize, std::uint64_t offset,
                   std::uint64_t length, std::uint16_t checkValue, const MD5::Digest& digest)
    : name_i(std::move(name)),
      table_i(table),
      offset_i(offset),
      length_i(length),
      checkValue_i(checkValue),
      digest_i(digest),
      verdict_i(std::make_shared<Verdict>()) {
  if (table == nullptr || offset > tableSize || length > tableSize - offset) {
    VQ_THROW(VQOutOfRangeException("Resource " + name_i + " does not lie inside its table."));
  }
}

std::shared_ptr<Resource> Resource::newReader() const {
  auto reader = std::make_shared<Resource>(*this);
  reader->key_i.clear();
  reader->keyIndex_i = reader->position_i = reader->size_i = 0;
  return reader;
}

bool Resource::verify(const std::string& key) {
  std::lock_guard<std::mutex> lock(verdict_i->mutex);
  if (verdict_i->status != NOT_VERIFIED) return verdict_i->status == VALID;

  MD5 md5;
  std::vector<std::uint8_t> piece(kVerifyPiece);
  std::uint64_t keyIndex = key.empty() ? 0 : offset_i % key.size();
  for (std::uint64_t done = 0; done < length_i;) {
    const std::uint64_t count = std::min(kVerifyPiece, length_i - done);
    std::memcpy(piece.data(), table_i + offset_i + done, count);
    keyIndex = unscramble(piece.data(), count, key, keyIndex);
    md5.update(piece.data(), count);
    done += count;
  }
  verdict_i->status = md5.finish() == digest_i ? VALID : INVALID;
  return verdict_i->status == VALID;
}

bool Resource::open(const std::string& key) {
  if (!verify(key)) return false;
  key_i = key;
  keyIndex_i = key.empty() ? 0 : offset_i % key.size();
  position_i = 0;
  size_i = length_i;
  return true;
}

std::uint64_t Resource::read(std::uint8_t* buffer, std::uint64_t count) {
  if (verdict_i->status != VALID) return 0;
  const std::uint64_t take = std::min(count, size_i - position_i);
  std::memcpy(buffer, table_i + offset_i + position_i, take);
  keyIndex_i = unscramble(buffer, take, key_i, keyIndex_i);
  position_i += take;
  return take;
}

const std::vector<std::shared_ptr<Resource>>& builtInResources() {
  // This build carries no device images, so no update task is ever created.
  static const std::vector<std::shared_ptr<Resource>> items;
  return items;
}

const std::string& resourceKey() {
  static const std::string key = "k7Qv2LmZ9pXe4RtB1wNc8HsJ3yUd6FgA";
  return key;
}

std::shared_ptr<Resource> lookupResource(const std::string& name) { return lookupResource(name, builtInResources()); }

std::shared_ptr<Resource> lookupResource(const std::string& name, const std::vector<std::shared_ptr<Resource>>& items) {
  for (const auto& item : items) {
    if (item && item->name() == name) return item;
  }
  return nullptr;
}

}  // namespace norvex
