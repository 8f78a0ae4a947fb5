#pragma once
// Cuts the ASCII command language into tokens, longest match first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvex {
namespace ascii {

enum class Tok {
  CD,
  PWD,
  LS,
  TR,
  SUBS,
  UNSUBS,
  PROTO,
  UPDATE,
  HELP,
  EXIT,
  Char,
  Integer,
  Float,
  Name,
  Blank,
  Eol,
  String
};

struct Token {
  Tok kind = Tok::Char;
  char ch = 0;               // Char
  std::int64_t integer = 0;  // Integer, saturated to the signed 64-bit range
  double real = 0.0;         // Float
  std::string text;          // Name, String: whole, so no path or value is cut short
};

std::vector<Token> scan(const char* data, std::size_t length);

}  // namespace ascii
}  // namespace norvex
