/*
 * Turns binary records into readable text, either a single value on one line or a burst with a
 * path heading and a line for each fixed-size record. Both converters write through TextOut, which
 * appends to the caller's buffer and updates the caller's length as it goes. The sample helpers
 * are shared, so a sample reads the same in both forms. They do not check sizes: the converters
 * must make sure that enough bytes are there before calling them. A single value starts the buffer
 * afresh, while a burst is added behind what the buffer already holds.
 */
#include "AsciiConvert.hpp"

#include "DispatcherOld.hpp"
#include "LittleEndian.hpp"
#include "NumberFormat.hpp"
#include "SessionActions.hpp"

#include <algorithm>
#include <cstring>

namespace norvex {
namespace {

constexpr double kTickSeconds = 1.0 / 210000000.0;

// Appends to a fixed output buffer, cutting what does not fit.
class TextOut {
public:
  TextOut(std::uint8_t* out, std::uint32_t* length) : out_i(reinterpret_cast<char*>(out)), length_i(length) {}
  // Needs a length of at most kConversionBufferSize; the subtraction is unsigned and would
  // otherwise give a huge room.
  std::uint32_t room() const { return kConversionBufferSize - *length_i; }
  // A cut is silent but leaves a room of 0, so the next lineEnd fails; ConvertAsciiBurst detects a
  // full buffer that way.
  void text(const char* data, std::size_t size) {
    const std::size_t n = std::min<std::size_t>(size, room());
    std::memcpy(out_i + *length_i, data, n);
    *length_i += static_cast<std::uint32_t>(n);
  }
  void text(const char* data) { text(data, std::strlen(data)); }
  void real(double value, int decimals) {
    *length_i += static_cast<std::uint32_t>(RTKPrintfFormatDouble(
        decimals, out_i + *length_i, static_cast<int>(std::min<std::uint32_t>(room(), 1 << 20)), value));
  }
  // Writes the sign first, then the magnitude. INT64_MIN has no positive counterpart and comes out
  // as -9223372036854775807.
  void integer(std::int64_t value) {
    if (value < 0) {
      text("-");
      value = value == INT64_MIN ? INT64_MAX : -value;  // magnitude of the minimum saturates
    }
    int count = 0;
    RTKPrintfFormatSigned(value, out_i + *length_i, &count, static_cast<int>(std::min<std::uint32_t>(room(), 32)));
    *length_i += static_cast<std::uint32_t>(count);
  }
  void unsignedValue(std::uint32_t value) {
    int count = 0;
    RTKPrintfFormatUnsigned(value, out_i + *length_i, &count, static_cast<int>(std::min<std::uint32_t>(room(), 16)));
    *length_i += static_cast<std::uint32_t>(count);
  }
  // A line end only when all of it fits.
  bool lineEnd(bool crlf) {
    const std::uint32_t need = crlf ? 2 : 1;
    if (room() < need) return false;
    text(crlf ? "\r\n" : "\n");
    return true;
  }

private:
  char* out_i;
  std::uint32_t* length_i;
};

// Converts a tick count to seconds: 105000000 ticks give 0.5.
double seconds(const std::uint8_t* p) { return static_cast<double>(le::getU64(p)) * kTickSeconds; }

// Reads 40 bytes: the time stamp and four doubles.
void demodSample(TextOut& out, const std::uint8_t* p) {
  out.text("TS=");
  out.real(seconds(p), 9);
  out.text(", X=");
  out.real(le::getF64(p + 8), 10);
  out.text(", Y=");
  out.real(le::getF64(p + 16), 10);
  out.text(", F=");
  out.real(le::getF64(p + 24), 5);
  out.text(", Phi=");
  out.real(le::getF64(p + 32), 5);
}

void auxSample(TextOut& out, const std::uint8_t* p) {
  out.text("TS=");
  out.real(seconds(p), 9);
  out.text(", Ch0=");
  out.real(le::getF64(p + 8), 6);
  out.text(", Ch1=");
  out.real(le::getF64(p + 16), 6);
}

void dioSample(TextOut& out, const std::uint8_t* p) {
  out.text("TS=");
  out.real(seconds(p), 9);
  out.text(", Val=");
  out.unsignedValue(le::getU32(p + 8));
}

// Chunks of u32 length and bytes; a length past the payload is cut to it.
void byteChunks(TextOut& out, const std::uint8_t* p, std::uint32_t length) {
  std::uint32_t at = 0;
  // The chunk is cut to the bytes left, so at never passes length and the subtraction cannot wrap.
  // With length 10 and a stated chunk of 100, 6 bytes are written and at ends at 10. Fewer than 4
  // trailing bytes are ignored.
  while (length - at >= 4) {
    const std::uint32_t chunk = std::min(le::getU32(p + at), length - at - 4);
    out.text(reinterpret_cast<const char*>(p + at + 4), chunk);
    at += 4 + chunk;
  }
}

}  // namespace

// Overwrites *outLength, needs a path, and uses 10 decimals when decimals is null. A payload too
// short for its type leaves only the path and the line end.
std::int32_t ConvertAsciiValue(const std::string* path, const std::uint16_t* decimals, std::uint16_t,
                               std::uint16_t valueType, std::uint8_t* out, std::uint32_t* outLength,
                               const std::uint8_t* payload, std::uint32_t payloadLength) {
  *outLength = 0;
  TextOut text(out, outLength);
  text.text(path->data(), path->size());
  text.text(": ");
  const int places = decimals != nullptr ? *decimals : 10;
  bool crlf = true;
  switch (valueType) {
    case record::kDouble:
      if (payloadLength >= 8) text.real(le::getF64(payload), places);
      break;
    case record::kInteger:
      if (payloadLength >= 8) text.integer(le::getI64(payload));
      break;
    case record::kDemodSample:
      if (payloadLength >= 40) demodSample(text, payload);
      break;
    case record::kScopeWave:
      // The 20 bytes are a double and three 32-bit values, printed in a different order than
      // stored; anything behind them is not printed.
      if (payloadLength >= 20) {
        text.text("SCh=");
        text.unsignedValue(le::getU32(payload + 8));
        text.text(", TCh=");
        text.unsignedValue(le::getU32(payload + 12));
        text.text(", dt=");
        text.real(le::getF64(payload), 10);
        text.text(", BWLim=");
        text.unsignedValue(le::getU32(payload + 16));
      }
      break;
    case record::kAuxInSample:
      if (payloadLength >= 24) auxSample(text, payload);
      break;
    case record::kDioSample:
      if (payloadLength >= 12) dioSample(text, payload);
      break;
    case record::kByteArray:
      byteChunks(text, payload, payloadLength);
      crlf = false;
      break;
    case record::kTreeChange:
      if (payloadLength >= 4) {
        const std::uint32_t kind = le::getU32(payload);
        text.text(kind == 1 ? "add " : kind == 2 ? "change " : "remove ");
        const auto* name = reinterpret_cast<const char*>(payload + 4);
        // The name may fill the payload without a terminator, so the search for one stops at the
        // payload's end.
        text.text(name, strnlen(name, payloadLength - 4));
      }
      break;
    default: return 0;
  }
  text.lineEnd(crlf);
  return 0;
}

// Appends at *outLength, which the caller must set beforehand. On VQ_LENGTH the text written so
// far stays counted there, and its last line may be cut.
std::int32_t ConvertAsciiBurst(const std::string* path, const std::uint16_t* decimals, std::uint16_t bufferedType,
                               std::uint8_t* out, std::uint32_t* outLength, const std::uint8_t* data,
                               std::uint32_t dataLength) {
  if (*outLength >= kConversionBufferSize) return VQ_LENGTH;
  TextOut text(out, outLength);
  text.text(path->data(), path->size());
  text.text(":");
  // The result can be ignored before fixed-size records: room never grows, so the first record's
  // line end would fail too.
  text.lineEnd(true);
  const int places = decimals != nullptr ? *decimals : 10;
  std::uint32_t size = 0;
  switch (bufferedType) {
    case record::kDouble:
    case record::kInteger: size = 8; break;
    // The stride is larger than what demodSample reads: 40 of the 64 bytes are printed and the
    // rest skipped. Likewise, dioSample uses 12 of its 16.
    case record::kDemodSample: size = 64; break;
    case record::kAuxInSample: size = 24; break;
    case record::kDioSample: size = 16; break;
    case record::kByteArray: byteChunks(text, data, dataLength); return text.lineEnd(false) ? 0 : VQ_LENGTH;
    default: return 0;
  }
  // An incomplete last record is left out: 20 bytes of doubles give two lines, and the last 4
  // bytes are dropped.
  for (std::uint32_t at = 0; at + size <= dataLength; at += size) {
    const std::uint8_t* p = data + at;
    switch (bufferedType) {
      case record::kDouble: text.real(le::getF64(p), places); break;
      case record::kInteger: text.integer(le::getI64(p)); break;
      case record::kDemodSample: demodSample(text, p); break;
      case record::kAuxInSample: auxSample(text, p); break;
      // Only kDioSample gets here, since the switch above has returned for every type without a
      // size.
      default: dioSample(text, p); break;
    }
    if (!text.lineEnd(true)) return VQ_LENGTH;
  }
  return 0;
}

}  // namespace norvex
