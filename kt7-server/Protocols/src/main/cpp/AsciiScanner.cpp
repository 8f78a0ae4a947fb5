#include "AsciiScanner.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace norvex {
namespace ascii {
namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

struct Keyword {
  const char* text;
  Tok kind;
};
const Keyword kKeywords[] = {{"cd", Tok::CD},         {"sel", Tok::CD},      {"pwd", Tok::PWD},
                             {"ls", Tok::LS},         {"tr", Tok::TR},       {"subs", Tok::SUBS},
                             {"unsubs", Tok::UNSUBS}, {"proto", Tok::PROTO}, {"update", Tok::UPDATE},
                             {"help", Tok::HELP},     {"exit", Tok::EXIT}};

std::int64_t saturatingParse(const char* begin, std::size_t length, unsigned base) {
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = begin[i];
    const unsigned digit = isDigit(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
    if (value > (kMax - digit) / base) return std::numeric_limits<std::int64_t>::max();
    value = value * base + digit;
  }
  return static_cast<std::int64_t>(value);
}

// Length of an exponent (e, optional sign, digits) at p, or 0.
std::size_t exponentLength(const char* p, const char* end) {
  if (p >= end || (*p != 'e' && *p != 'E')) return 0;
  const char* q = p + 1;
  if (q < end && (*q == '+' || *q == '-')) ++q;
  const char* digits = q;
  while (q < end && isDigit(*q)) ++q;
  return q > digits ? static_cast<std::size_t>(q - p) : 0;
}

// Length of a FLOAT at p, or 0.
std::size_t floatLength(const char* p, const char* end) {
  const char* q = p;
  while (q < end && isDigit(*q)) ++q;
  const std::size_t intDigits = static_cast<std::size_t>(q - p);
  if (q < end && *q == '.') {
    const char* fraction = q + 1;
    const char* r = fraction;
    while (r < end && isDigit(*r)) ++r;
    if (r > fraction) return static_cast<std::size_t>(r - p) + exponentLength(r, end);
  }
  if (intDigits == 0) return 0;
  const std::size_t exponent = exponentLength(q, end);
  return exponent > 0 ? intDigits + exponent : 0;
}

}  // namespace

std::vector<Token> scan(const char* data, std::size_t length) {
  std::vector<Token> tokens;
  const char* p = data;
  const char* end = data + length;
  while (p < end) {
    const char c = *p;
    Token token;
    if (isLetter(c) || c == '*') {
      const char* q = p + 1;
      while (q < end && (isLetter(*q) || isDigit(*q) || *q == '*')) ++q;
      const std::string word(p, q);
      p = q;
      if (word.size() == 1 && std::strchr("GMkmun", word[0]) != nullptr) {
        token.ch = word[0];
      } else {
        token.kind = Tok::Name;
        for (const Keyword& keyword : kKeywords) {
          if (word == keyword.text) token.kind = keyword.kind;
        }
        if (token.kind == Tok::Name) token.text = word;
      }
    } else if (isDigit(c) || (c == '.' && p + 1 < end && isDigit(p[1]))) {
      const char* q = p;
      while (q < end && isDigit(*q)) ++q;
      const std::size_t decimal = static_cast<std::size_t>(q - p);
      const std::size_t real = floatLength(p, end);
      std::size_t hex = 0, binary = 0;
      if (c == '0' && p + 1 < end && p[1] == 'x') {
        const char* r = p + 2;
        while (r < end && isHex(*r)) ++r;
        if (r > p + 2) hex = static_cast<std::size_t>(r - p);
      }
      if (c == '0' && p + 1 < end && p[1] == 'b') {
        const char* r = p + 2;
        while (r < end && (*r == '0' || *r == '1')) ++r;
        if (r > p + 2) binary = static_cast<std::size_t>(r - p);
      }
      // Longest match; at equal length the earlier kind (decimal, float, hex, binary).
      std::size_t best = decimal;
      token.kind = Tok::Integer;
      token.integer = saturatingParse(p, decimal, 10);
      if (real > best) {
        best = real;
        token.kind = Tok::Float;
        token.real = std::strtod(std::string(p, real).c_str(), nullptr);
      }
      if (hex > best) {
        best = hex;
        token.kind = Tok::Integer;
        token.integer = saturatingParse(p + 2, hex - 2, 16);
      }
      if (binary > best) {
        best = binary;
        token.kind = Tok::Integer;
        token.integer = saturatingParse(p + 2, binary - 2, 2);
      }
      p += best;
    } else if (std::strchr(".()+-/?", c) != nullptr) {
      token.ch = c;
      ++p;
    } else if (c == ' ' || c == '\t') {
      token.kind = Tok::Blank;
      while (p < end && (*p == ' ' || *p == '\t')) ++p;
    } else if (c == '\n' || c == '\r' || c == ';') {
      token.kind = Tok::Eol;
      while (p < end && (*p == '\n' || *p == '\r' || *p == ';')) ++p;
    } else if (c == '"') {
      const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (lineEnd == nullptr) lineEnd = end;
      const char* close = nullptr;
      for (const char* r = lineEnd - 1; r > p; --r) {
        if (*r == '"') {
          close = r;
          break;
        }
      }
      if (close == nullptr) {
        ++p;
        continue;
      }
      token.kind = Tok::String;
      token.text.assign(p + 1, close);
      p = close + 1;
    } else if (c == '#') {
      // A comment runs to its line end and is ignored; the line end stays.
      while (p < end && *p != '\n' && *p != '\r') ++p;
      continue;
    } else {
      ++p;  // no token
      continue;
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

}  // namespace ascii
}  // namespace norvex
