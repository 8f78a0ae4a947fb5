#include "FeatureList.hpp"

#include "LittleEndian.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

namespace norvex {

namespace {

constexpr std::size_t kHeaderWords = 3;
constexpr std::size_t kEntryHeaderWords = 4;
constexpr std::size_t kPayloadWords = 4;

// Two words as the 8 characters they carry on the wire.
std::string wordsAsText(unsigned int first, unsigned int second) {
  std::vector<std::uint8_t> bytes;
  le::putU32(bytes, first);
  le::putU32(bytes, second);
  return std::string(bytes.begin(), bytes.end());
}

// Keys are blank-padded to 8 characters; only trailing white space goes,
// any other byte (NUL included) is part of the key.
std::string trimKey(std::string key) {
  const auto end = key.find_last_not_of(" \t\n\v\f\r");
  key.erase(end == std::string::npos ? 0 : end + 1);
  return key;
}

}  // namespace

FeatureList::FeatureList(const unsigned char* bytes, std::size_t length) {
  if (length % 4 != 0) {
    VQ_THROW(VQIOInternalException("Illegal length of feature list."));
  }
  std::vector<unsigned int> words(length / 4);
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = le::getU32(bytes + 4 * i);
  }
  parse(words);
}

void FeatureList::parse(const std::vector<unsigned int>& words) {
  features_i.clear();
  index_i.clear();
  lengthWords_i = 0;
  if (words.size() < kHeaderWords) {
    VQ_THROW(VQIOInternalException("Illegal length of feature list header."));
  }
  if (wordsAsText(words[0], words[1]) != "FEATURE ") {
    return;
  }
  lengthWords_i = words[2] / 4;
  std::size_t position = kHeaderWords;
  while (position < words.size() && position < lengthWords_i) {
    features_i.emplace_back();
    position = readEntry(words, position, features_i.back());
    index_i[features_i.back().key_i] = features_i.size() - 1;
  }
}

// Reads the entry at position into entry and answers the next position; the
// end of the vector stops the parse.
std::size_t FeatureList::readEntry(const std::vector<unsigned int>& words, std::size_t position, Feature& entry) {
  const std::size_t remaining = words.size() - position;
  if (remaining < kEntryHeaderWords) {
    return words.size();
  }
  entry.version_i = words[position] >> 16;
  entry.id_i = words[position] & 0xFFFFu;
  const unsigned int lengthBytes = words[position + 1];
  if (lengthBytes % 4 != 0) {
    VQLOG(error) << "Must be a integer count of double words.";
    return words.size();
  }
  // An entry shorter than its own header would never advance the parse (or
  // read before its payload); any peer on the discovery port can send one.
  if (lengthBytes < 4 * kEntryHeaderWords) {
    VQ_THROW(VQIOInternalException("Illegal length of feature list."));
  }
  const std::size_t lengthWords = lengthBytes / 4;
  entry.key_i = trimKey(wordsAsText(words[position + 2], words[position + 3]));
  if (lengthWords > remaining) {
    return words.size();
  }
  const std::size_t first = position + kEntryHeaderWords;
  const std::size_t bodyWords = lengthWords - kEntryHeaderWords;
  if (lengthWords % kPayloadWords == 0) {
    for (std::size_t item = 0; item < bodyWords / kPayloadWords; ++item) {
      const std::size_t at = first + kPayloadWords * item;
      entry.payload_i.push_back(Payload{words[at], words[at + 1], words[at + 2], words[at + 3]});
    }
  } else {
    entry.values_i.assign(words.begin() + first, words.begin() + first + bodyWords);
  }
  return position + lengthWords;
}

const Feature& FeatureList::find(const std::string& key) const {
  const auto found = index_i.find(key);
  if (found == index_i.end()) {
    VQLOG(warning) << "Feature '" << key << "' not found. This usually indicates outdated device firmware.";
    return empty_i;
  }
  return features_i[found->second];
}

const Payload& FeatureList::getPayload(const std::string& key) const {
  const auto found = index_i.find(key);
  if (found == index_i.end()) {
    VQ_THROW(VQIOInternalException("Feature '" + key + "' not available."));
  }
  const Feature& entry = features_i[found->second];
  if (entry.payload_i.empty()) {
    VQ_THROW(VQIOInternalException("Feature '" + key + "' has no base address."));
  }
  return entry.payload_i.front();
}

}  // namespace norvex
