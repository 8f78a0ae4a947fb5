// The self-description parser over a table of well-formed and malformed
// blocks: what it keeps, what it refuses, and that it always ends.

#include "FeatureList.hpp"
#include "LogRecorder.hpp"
#include "SelfDescription.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace norvex {
namespace {

using test::SelfDescriptionBuilder;

// The parsed entries as "KEY:p[base,stride,count]" / "KEY:v[values]" / "KEY:-".
std::string render(const FeatureList& list) {
  std::string out;
  char item[64];
  for (const Feature& entry : list.features()) {
    if (!out.empty()) out += ' ';
    out += entry.key_i;
    if (!entry.payload_i.empty()) {
      out += ":p";
      for (const Payload& p : entry.payload_i) {
        std::snprintf(item, sizeof item, "[%x,%x,%u]", p.baseAddress_i, p.stride_i, p.count_i);
        out += item;
      }
    } else if (!entry.values_i.empty()) {
      out += ":v[";
      for (std::size_t i = 0; i < entry.values_i.size(); ++i) {
        out += (i ? "," : "") + std::to_string(entry.values_i[i]);
      }
      out += "]";
    } else {
      out += ":-";
    }
  }
  return out;
}

std::vector<std::uint8_t> toBytes(const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
  return out;
}

std::uint32_t keyWord(const char* four) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(four[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(four[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(four[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(four[3])) << 24;
}

// Header with an explicit length field, then the given words.
std::vector<std::uint8_t> listWith(std::uint32_t lengthBytes, const std::vector<std::uint32_t>& body,
                                   std::size_t padWords = 0) {
  std::vector<std::uint32_t> words = {keyWord("FEAT"), keyWord("URE "), lengthBytes};
  words.insert(words.end(), body.begin(), body.end());
  words.resize(words.size() + padWords, 0);
  return toBytes(words);
}

// An entry header: version 0, the given length field, key "BAD".
std::vector<std::uint32_t> entryHeader(std::uint32_t lengthBytes) {
  return {0, lengthBytes, keyWord("BAD "), keyWord("    ")};
}

std::vector<std::uint32_t> concat(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* error;     // exception text, or nullptr
  std::string expected;  // render() of the list when no exception
};

TEST(FeatureList, ParsesWellFormedAndRefusesMalformedBlocks) {
  const std::vector<std::uint32_t> good = SelfDescriptionBuilder().values("FW_VER", {28900}).words();
  const std::vector<std::uint32_t> goodBody(good.begin() + 3, good.end());
  const Case cases[] = {
      {"empty block", {}, "Illegal length of feature list header.", ""},
      {"length not a multiple of 4", std::vector<std::uint8_t>(5, 0), "Illegal length of feature list.", ""},
      {"two words only", toBytes({keyWord("FEAT"), keyWord("URE ")}), "Illegal length of feature list header.", ""},
      {"other header text", toBytes({keyWord("FEAT"), keyWord("URES"), 100}), nullptr, ""},
      {"length field 12 reads no entry", listWith(12, goodBody), nullptr, ""},
      {"payload, values and neither",
       SelfDescriptionBuilder()
           .block("DEMOD", 0x3500, 0x40, 8)
           .values("FW_VER", {28900})
           .values("SYSTEM", {})
           .bytes(3200),
       nullptr, "DEMOD:p[3500,40,8] FW_VER:v[28900] SYSTEM:-"},
      {"several payload items and values",
       SelfDescriptionBuilder().values("BLOCKS", {1, 0, 4, 2, 9, 0, 8, 3}).values("DEV_SFC", {0x40, 0x1}).bytes(3200),
       nullptr, "BLOCKS:p[1,4,2][9,8,3] DEV_SFC:v[64,1]"},
      {"key keeps inner NUL, loses trailing blanks",
       listWith(32, {0, 20, keyWord(std::string("A\0B ", 4).c_str()), keyWord("    "), 7}), nullptr,
       std::string("A\0B", 3) + ":v[7]"},
      {"entry length not a multiple of 4 stops, earlier entries stay",
       listWith(3 * 4 + 20 + 40, concat(goodBody, concat(entryHeader(22), {1, 2}))), nullptr, "FW_VER:v[28900] :-"},
      {"entry longer than the block keeps its key only",
       listWith(1000, concat(goodBody, concat(entryHeader(64), {1, 2}))), nullptr, "FW_VER:v[28900] BAD:-"},
      {"entry that exactly fills the block is read", listWith(1000, concat(goodBody, concat(entryHeader(24), {5, 6}))),
       nullptr, "FW_VER:v[28900] BAD:v[5,6]"},
      {"fewer than four words left stop the parse", listWith(1000, concat(goodBody, {0, 24, 1})), nullptr,
       "FW_VER:v[28900] :-"},
      {"entry length 0", listWith(100, concat(goodBody, entryHeader(0)), 16), "Illegal length of feature list.", ""},
      {"entry length 12", listWith(100, concat(goodBody, entryHeader(12)), 16), "Illegal length of feature list.", ""},
      {"entry length 4", listWith(100, concat(goodBody, entryHeader(4)), 16), "Illegal length of feature list.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error != nullptr) {
      try {
        FeatureList list(c.bytes.data(), c.bytes.size());
        ADD_FAILURE() << "parsed as " << render(list);
      } catch (const VQIOInternalException& e) {
        EXPECT_EQ(std::string(c.error), e.what());
        EXPECT_EQ(0x8000u, e.errorClass());
      }
      continue;
    }
    const FeatureList list(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(c.expected, render(list));
  }
}

// An entry whose length is no whole number of words ends the parse there:
// the entries before it stay, neither it nor any entry after it is taken,
// and the refusal is logged as an error.
TEST(FeatureList, MalformedEntryLengthIsLoggedAsError) {
  test::LogRecorder log;
  const std::vector<std::uint32_t> before = SelfDescriptionBuilder().values("FW_VER", {28900}).words();
  const std::vector<std::uint32_t> after = SelfDescriptionBuilder().values("AFTER", {7}).words();
  std::vector<std::uint32_t> body(before.begin() + 3, before.end());
  body = concat(body, {0, 22, keyWord("BAD "), keyWord("    "), 1, 2});
  body = concat(body, std::vector<std::uint32_t>(after.begin() + 3, after.end()));
  const auto bytes = listWith(std::uint32_t(4 * (3 + body.size())), body);
  const FeatureList list(bytes.data(), bytes.size());
  EXPECT_EQ("FW_VER:v[28900] :-", render(list)) << "the refused entry is left empty";
  EXPECT_TRUE(list.has("FW_VER"));
  EXPECT_FALSE(list.has("BAD"));
  EXPECT_FALSE(list.has("AFTER"));
  EXPECT_EQ(1u, log.startingWith(logging::error, "Must be a integer count of double words.").size());
}

TEST(FeatureList, LookUpsAnswerTheLastEntryOfAKey) {
  test::LogRecorder log;
  const auto bytes = SelfDescriptionBuilder()
                         .block("SCOPE", 0x100, 0x10, 1)
                         .values("FW_VER", {28900})
                         .block("SCOPE", 0x200, 0x20, 2)
                         .bytes(3200);
  const FeatureList list(bytes.data(), bytes.size());
  EXPECT_EQ(3u, list.features().size());
  EXPECT_EQ(0x200u, list.find("SCOPE").payload_i.at(0).baseAddress_i);
  EXPECT_EQ(0x200u, list.getPayload("SCOPE").baseAddress_i);
  EXPECT_EQ((3 + 8 + 5 + 8) * 1u, list.lengthWords());
  EXPECT_TRUE(list.has("FW_VER"));
  EXPECT_FALSE(list.has("DEMOD"));
  EXPECT_TRUE(log.startingWith(logging::warning, "Feature").empty()) << "has() and hits log nothing";

  const Feature& absent = list.find("DEMOD");
  EXPECT_TRUE(absent.key_i.empty());
  EXPECT_EQ(~0ull, absent.id_i);
  EXPECT_EQ(std::vector<std::string>{"Feature 'DEMOD' not found. This usually indicates outdated device firmware."},
            log.startingWith(logging::warning, "Feature"));

  struct Refusal {
    const char* key;
    const char* text;
  };
  const Refusal refusals[] = {{"DEMOD", "Feature 'DEMOD' not available."},
                              {"FW_VER", "Feature 'FW_VER' has no base address."}};
  for (const Refusal& r : refusals) {
    try {
      list.getPayload(r.key);
      ADD_FAILURE() << r.key;
    } catch (const VQIOInternalException& e) {
      EXPECT_EQ(std::string(r.text), e.what());
    }
  }
}

}  // namespace
}  // namespace norvex
