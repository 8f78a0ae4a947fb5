#pragma once
// The line-oriented command language every session starts with: walk, list,
// read, write and subscribe nodes in plain text, switch to binary.

#include "SessionActions.hpp"

#include <cstdint>
#include <string>

namespace norvex {

class IFaceDataAscii final : public IFaceDataBase {
public:
  explicit IFaceDataAscii(SessionActionsInterface* sessionActions) : IFaceDataBase(sessionActions) {}

  std::string workingPath_i;
  // Bytes of a line whose line feed has not arrived yet.
  std::string pendingLine_i;
  // A line grew past the input buffer: its bytes are dropped up to its end.
  bool skippingLine_i = false;
};

// Longest line kept while waiting for its line feed.
constexpr std::size_t kAsciiLineLimit = 65536;

int InitAsciiInterface(IFaceDataAscii& iface);
int DestroyAsciiInterface(IFaceDataAscii& iface);
// Runs every command whose line feed has arrived; keeps the rest. Always 0.
int InputAsciiMessage(const std::uint8_t* data, int length, IFaceDataAscii& iface);

// Runs the commands of complete lines (the text ends with its last line end).
void ParseAsciiLines(const char* data, std::size_t length, IFaceDataAscii& iface);

extern const char* const kAsciiHelpText;

}  // namespace norvex
